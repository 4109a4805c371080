// The sidebar: the logo, the main places, one row per vault with its size, the whole-
// computer card, the other screens, the background-progress card and the account button.
import {
  Database,
  HardDrive,
  Laptop,
  Lock,
  MessageSquare,
  Plug,
  Plus,
  RotateCcwClock,
  Settings,
  ShieldCheck,
  UserRound,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { api, type AccountStatus, type VaultDetail } from "../bridge/commands";
import { errorText } from "../bridge/ipc";
import { LogoWordmark } from "../glyphs/Glyph";
import type { ScreenContext } from "../shared/frame/context";
import { vaultOf, type Route, type RouteName } from "../shared/frame/routes";
import { progressCard, ProgressCardView } from "../shared/reading/ProgressCard";
import { ReadingDialog } from "../shared/reading/ReadingDialog";
import { useReadingStatus } from "../shared/reading/readingStatus";
import { formatBytes } from "../shared/sizes";
import { VaultDialog } from "../shared/vaults/VaultDialog";
import { vaultLook, VaultTile } from "../shared/vaults/vaultLook";
import { vaultUsage } from "../shared/vaults/vaultUsage";
import { cn } from "../ui/cn";

function useVaultDetails(ctx: ScreenContext): VaultDetail[] | null {
  const [details, setDetails] = useState<VaultDetail[] | null>(null);
  const { route, status, sidebarCollapsed, version, error } = ctx;
  useEffect(() => {
    let alive = true;
    api.vaultDetails().then(
      (reply) => alive && setDetails(Array.isArray(reply) ? reply : []),
      (reason) => {
        if (!alive) return;
        setDetails(null);
        error(errorText(reason));
      },
    );
    return () => {
      alive = false;
    };
  }, [route, status, sidebarCollapsed, version, error]);
  return details;
}

function useAccount(version: number): AccountStatus | null {
  const [account, setAccount] = useState<AccountStatus | null>(null);
  useEffect(() => {
    let alive = true;
    api.accountStatus().then(
      (reply) => alive && setAccount(reply),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [version]);
  return account;
}

function Row({
  current,
  icon: Icon,
  label,
  onClick,
  children,
}: {
  current: boolean;
  icon?: LucideIcon;
  label: ReactNode;
  onClick: () => void;
  children?: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-current={current ? "page" : undefined}
      onClick={onClick}
      className={cn(
        "flex h-[38px] w-full items-center gap-2.5 rounded-sm px-2.5 text-left text-[14px]",
        current ? "bg-panel font-medium text-ink shadow-[0_1px_1px_#0f172a0f] ring-1 ring-line" : "text-ink-2 hover:bg-fill-strong",
      )}
    >
      {Icon ? <Icon aria-hidden className={cn("size-[17px] shrink-0", current ? "text-data" : "text-ink-3")} /> : null}
      {children ?? <span className="truncate">{label}</span>}
    </button>
  );
}

const places: { name: RouteName; label: string; icon: LucideIcon }[] = [
  { name: "connections", label: "Connections", icon: Plug },
  { name: "storage", label: "Storage", icon: Database },
  { name: "access", label: "AI access", icon: ShieldCheck },
  { name: "activity", label: "Activity", icon: RotateCcwClock },
  { name: "settings", label: "Settings", icon: Settings },
];

export function Sidebar({ ctx }: { ctx: ScreenContext }) {
  const { route, status, navigate } = ctx;
  const details = useVaultDetails(ctx);
  const readingStatus = useReadingStatus(ctx.version);
  const account = useAccount(ctx.version);
  const [adding, setAdding] = useState(false);
  const [readingOpen, setReadingOpen] = useState(false);
  const routeVault = route.name === "drive" ? vaultOf(route.path) : null;
  const card = progressCard(readingStatus);
  const go = (next: Route) => () => navigate(next);

  return (
    <nav id="main-sidebar" aria-label="Sidebar" className="flex w-[232px] shrink-0 flex-col border-r border-line bg-[#f8f9fb]">
      <div className="flex h-16 shrink-0 items-center px-4">
        <LogoWordmark size={22} animated />
      </div>
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto px-2.5 pb-3">
        <div role="list" aria-label="Main" className="flex flex-col gap-0.5">
          <Row current={route.name === "ask"} icon={MessageSquare} label="Ask" onClick={go({ name: "ask" })} />
          <Row current={route.name === "drive" && routeVault === null} icon={HardDrive} label="Drive" onClick={go({ name: "drive", path: "/" })} />
        </div>
        <div className="mt-4 mb-1 flex items-center justify-between px-2.5">
          <span className="text-[12px] font-medium text-ink-3">Vaults</span>
          <button
            type="button"
            aria-label="Add a vault"
            title="Add a vault"
            onClick={() => setAdding(true)}
            className="grid size-6 place-items-center rounded-[6px] text-ink-3 hover:bg-fill-strong"
          >
            <Plus aria-hidden className="size-4" />
          </button>
        </div>
        <div className="flex flex-col gap-0.5">
          {status.vaults.map((vault) => {
            const detail = details?.find((d) => d.id === vault.id);
            const look = vaultLook(vault.id);
            const size = vaultUsage(vault, readingStatus).bytes;
            return (
              <Row key={vault.id} current={routeVault === vault.id} label={vault.name} onClick={go({ name: "drive", path: `/${vault.id}` })}>
                <VaultTile size={20} accent={look.accent} icon={detail?.icon ?? look.icon} />
                <span className="flex min-w-0 flex-1 flex-col leading-tight">
                  <span className="truncate">{vault.name}</span>
                  {detail?.description ? (
                    <span className="truncate text-[11px] font-normal text-ink-3" title={detail.description}>
                      {detail.description}
                    </span>
                  ) : null}
                </span>
                {vault.isolated ? <Lock role="img" aria-label="Isolated" className="size-3.5 shrink-0 text-ink-3" /> : null}
                <span className="shrink-0 text-[12px] font-normal tabular-nums text-ink-3">{size === 0 ? "—" : formatBytes(size)}</span>
              </Row>
            );
          })}
        </div>
        {readingStatus && readingStatus.settings?.whole_computer === false ? (
          <button
            type="button"
            onClick={() => setReadingOpen(true)}
            className="mt-2 flex h-[38px] w-full items-center gap-2.5 rounded-sm border border-dashed border-line-strong px-2.5 text-[13px] text-ink-2 hover:bg-fill-strong"
          >
            <Laptop aria-hidden className="size-4 text-ink-3" />
            Sync your whole computer
          </button>
        ) : null}
        <div className="mt-[18px] flex flex-col gap-0.5">
          {places.map((place) => (
            <Row key={place.name} current={route.name === place.name} icon={place.icon} label={place.label} onClick={go({ name: place.name } as Route)} />
          ))}
        </div>
        <div className="mt-auto flex flex-col gap-2 pt-4">
          {card ? <ProgressCardView card={card} onClick={go({ name: "settings" })} /> : null}
          {account?.available ? (
            <button
              type="button"
              title={account.user?.email ?? "Log in or sign up"}
              onClick={go({ name: "settings" })}
              className="flex h-[38px] w-full items-center gap-2.5 rounded-sm px-2.5 text-[14px] text-ink-2 hover:bg-fill-strong"
            >
              {account.user ? (
                <>
                  <UserRound aria-hidden className="size-[17px] shrink-0 text-ink-3" />
                  <span className="truncate">{account.user.name || account.user.email}</span>
                </>
              ) : (
                <span className="truncate text-data">Log in or sign up</span>
              )}
            </button>
          ) : null}
        </div>
      </div>
      <VaultDialog open={adding} close={() => setAdding(false)} ctx={ctx} onCreated={(id) => navigate({ name: "drive", path: `/${id}` })} />
      <ReadingDialog open={readingOpen} close={() => setReadingOpen(false)} ctx={ctx} />
    </nav>
  );
}
