// The route's screen from the list, inside the frame whose header shows its title. A screen
// whose code is still loading leaves the body empty for that moment; the frame stays.
import { Suspense } from "react";
import { screens } from "../screens";
import type { ScreenContext } from "../shared/frame/context";
import { Layout } from "./Layout";

export function RouteScreen({ ctx }: { ctx: ScreenContext }) {
  const screen = screens[ctx.route.name];
  const title = screen.heading?.(ctx) ?? screen.title;
  const Screen = screen.component;
  return (
    <Layout ctx={ctx} title={title}>
      <Suspense fallback={null}>
        <Screen ctx={ctx} title={title} icon={screen.icon} />
      </Suspense>
    </Layout>
  );
}
