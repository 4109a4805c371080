// The route's screen from the list, inside the frame whose header shows its title.
import { screens } from "../screens";
import type { ScreenContext } from "../shared/frame/context";
import { Layout } from "./Layout";

export function RouteScreen({ ctx }: { ctx: ScreenContext }) {
  const screen = screens[ctx.route.name];
  const title = screen.heading?.(ctx) ?? screen.title;
  const Screen = screen.component;
  return (
    <Layout ctx={ctx} title={title}>
      <Screen ctx={ctx} title={title} icon={screen.icon} />
    </Layout>
  );
}
