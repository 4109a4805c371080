// The Settings page's account section: who is signed in to Pemrik accounts, and logging out.
// It shows nothing while nobody is signed in, and says so when this build has no accounts.
import { useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { api, type AccountUser } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";

// "Logged in as" line: the name (the e-mail when there is none), then the e-mail after a dot.
export function signedInAs(user: AccountUser): string {
  return user.name ? `Logged in as ${user.name} · ${user.email}` : `Logged in as ${user.email}`;
}

export function AccountSection({ ctx }: { ctx: ScreenContext }) {
  const { version, error, refresh } = ctx;
  const [user, setUser] = useState<AccountUser | null>(null);
  const [setUp, setSetUp] = useState(true);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let alive = true;
    api.accountStatus().then(
      (reply) => {
        if (!alive) return;
        setUser(reply?.user ?? null);
        setSetUp(reply?.set_up !== false);
      },
      (reason) => alive && error(errorText(reason)),
    );
    return () => {
      alive = false;
    };
  }, [version, error]);

  if (!setUp) {
    return (
      <section aria-labelledby="settings-account" className="rounded-md border border-line bg-panel p-4">
        <h2 id="settings-account" className="text-[15px] font-semibold text-ink">
          Pemrik account
        </h2>
        <p className="mt-2 text-[14px] text-ink-2">Not set up in this build of Pemrik: there is no account to sign in to, and nothing needs one.</p>
      </section>
    );
  }
  if (!user) return null;
  const logOut = async () => {
    setBusy(true);
    try {
      await api.accountSignOut();
    } catch (reason) {
      error(errorText(reason));
      setBusy(false);
      return;
    }
    refresh();
  };
  return (
    <section aria-labelledby="settings-account" className="rounded-md border border-line bg-panel p-4">
      <h2 id="settings-account" className="text-[15px] font-semibold text-ink">
        Pemrik account
      </h2>
      <div className="mt-2 flex items-center justify-between gap-3">
        <p className="min-w-0 truncate text-[14px] text-ink-2">{signedInAs(user)}</p>
        <Button size="sm" busy={busy} onClick={() => void logOut()}>
          Log out
        </Button>
      </div>
    </section>
  );
}
