// The front end's frame: reads the drive and account statuses, picks the one full-window
// screen to show (account, drive error, loading, locked drive, first run, else the
// application), holds the route, the refresh counter and the notice line.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, reading, type AccountStatus, type DriveStatus } from "../bridge/commands";
import { errorText } from "../bridge/ipc";
import { AccountScreen } from "../gates/AccountScreen";
import { FirstRunScreen } from "../gates/FirstRun";
import { DriveErrorScreen, LockedScreen } from "../gates/LockedScreens";
import { BareStrip } from "../shared/frame/BareStrip";
import type { ScreenContext } from "../shared/frame/context";
import { startRoute, type Route } from "../shared/frame/routes";
import { readSidebarCollapsed, writeSidebarCollapsed } from "../shared/frame/viewState";
import { primeReadingStatus, readingPoll } from "../shared/reading/readingStatus";
import { primeVaultDetails } from "../shared/vaults/vaultDetails";
import { Spinner } from "../ui/Spinner";
import { NoticeLine, useNotices } from "./notices";
import { RouteScreen } from "./RouteScreen";

const unavailable: AccountStatus = { available: false, user: null };
export const drivePollMs = readingPoll.idle;

export function App() {
  const [sidebarCollapsed, setSidebarCollapsed] = useState(readSidebarCollapsed);
  const [status, setStatus] = useState<DriveStatus | null>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const loaded = useRef(false);
  const [account, setAccount] = useState<AccountStatus | undefined>(undefined);
  const [route, setRoute] = useState<Route>(startRoute);
  const [version, setVersion] = useState(0);
  const { notice, toast, error, dismissError } = useNotices();

  // Whether the drive last read as locked: the locked screen alone says so, and a screen's
  // late failure (an ask sent just before the lock) is no error of the user's.
  const locked = useRef(false);
  const screenError = useCallback((text: string) => {
    if (!locked.current) error(text);
  }, [error]);

  // Counts the reads, so a poll's answer older than a refresh's is dropped.
  const reads = useRef(0);
  const readStatus = useCallback(async (): Promise<DriveStatus | null> => {
    ++reads.current;
    try {
      const reply = await api.driveStatus();
      locked.current = !!reply?.locked;
      setStatus(reply);
      setStatusError(null);
      loaded.current = true;
      setLoadedOnce(true);
      return reply;
    } catch (reason) {
      const text = errorText(reason);
      setStatusError(text);
      if (loaded.current) error(text);
      return null;
    }
  }, [error]);

  useEffect(() => {
    void readStatus();
  }, [readStatus]);

  // A drive opened with its recovery key is open before the keyring answers about its key; a
  // refusal then is a notice, on whatever screen shows by then.
  useEffect(() => {
    const heard = api.driveKeyNotKept((text) => toast(text));
    return () => void heard.then((off) => off());
  }, [toast]);

  // Files added or removed outside the window (copied in by hand, by another program) change
  // the drive's sizes too: the status is read again as often as the reading status while the
  // window shows, and a status that differs refreshes every screen.
  const held = useRef<DriveStatus | null>(null);
  held.current = status;
  const opened = status?.exists === true;
  const [primed, setPrimed] = useState(false);
  useEffect(() => {
    if (!opened) return;
    let live = true;
    void Promise.all([primeReadingStatus(), primeVaultDetails()]).then(() => live && setPrimed(true));
    return () => {
      live = false;
    };
  }, [opened]);
  useEffect(() => {
    if (!opened) return;
    const timer = setInterval(() => {
      if (document.hidden) return;
      const at = reads.current;
      api.driveStatus().then(
        (reply) => {
          if (at !== reads.current || JSON.stringify(reply) === JSON.stringify(held.current)) return;
          locked.current = !!reply?.locked;
          setStatus(reply);
          setVersion((v) => v + 1);
        },
        () => undefined,
      );
    }, drivePollMs);
    return () => clearInterval(timer);
  }, [opened]);

  useEffect(() => {
    api.accountStatus().then(
      (reply) => setAccount(reply ?? unavailable),
      () => setAccount(unavailable),
    );
  }, [version]);

  useEffect(() => {
    writeSidebarCollapsed(sidebarCollapsed);
  }, [sidebarCollapsed]);

  // The drive status first: a drive that now reads as locked (the user's "Lock now") shows the
  // locked screen, and the screens that would ask it again are gone before they do.
  const refresh = useCallback(() => {
    void readStatus().then((reply) => {
      if (!reply?.locked) setVersion((v) => v + 1);
    });
  }, [readStatus]);
  const toggleSidebar = useCallback(() => setSidebarCollapsed((c) => !c), []);

  const ctx: ScreenContext | null = useMemo(
    () =>
      status
        ? { route, status, sidebarCollapsed, toggleSidebar, navigate: setRoute, toast, error: screenError, refresh, version }
        : null,
    [route, status, sidebarCollapsed, toggleSidebar, toast, screenError, refresh, version],
  );

  let screen: React.ReactNode;
  if (account?.available && !account.user) {
    screen = (
      <AccountScreen
        onSignedIn={(user) => {
          setAccount({ available: true, user });
          setRoute(startRoute);
        }}
      />
    );
  } else if (statusError !== null && !loadedOnce) {
    screen = <DriveErrorScreen error={statusError} retry={() => void readStatus()} />;
  } else if (!status || account === undefined || !ctx || (status.exists && !primed)) {
    screen = (
      <div className="flex h-full flex-col bg-void">
        <BareStrip />
        <div className="flex flex-1 items-center justify-center">
          <Spinner className="size-6" />
        </div>
      </div>
    );
  } else if (status.locked) {
    screen = (
      <LockedScreen
        reason={status.locked}
        onUnlocked={() => {
          // An earlier try's failure ("doesn't have its key") is no longer so.
          dismissError();
          void readStatus();
        }}
        error={error}
      />
    );
  } else if (!status.exists) {
    screen = (
      <FirstRunScreen
        root={status.root}
        onCloudDone={() => void readStatus()}
        error={error}
        create={async (wholeComputer, photos) => {
          try {
            await reading.createDrive(wholeComputer, photos);
          } catch (reason) {
            error(errorText(reason));
          }
          await readStatus();
        }}
      />
    );
  } else {
    screen = <RouteScreen ctx={ctx} />;
  }

  return (
    <>
      {screen}
      <NoticeLine notice={notice} />
    </>
  );
}
