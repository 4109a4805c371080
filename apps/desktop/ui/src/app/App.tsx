// The front end's frame: reads the drive and account statuses, picks the one full-window
// screen to show (account, drive error, loading, locked drive, first run, else the
// application), holds the route, the refresh counter and the notice line.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, reading, type AccountStatus, type DriveStatus } from "../bridge/commands";
import { errorText } from "../bridge/ipc";
import { AccountScreen } from "../gates/AccountScreen";
import { FirstRunScreen } from "../gates/FirstRun";
import { DriveErrorScreen, LockedScreen } from "../gates/LockedScreens";
import { Spinner } from "../ui/Spinner";
import type { ScreenContext } from "./context";
import { BareStrip } from "./Layout";
import { NoticeLine, useNotices } from "./notices";
import { startRoute, type Route } from "./routes";
import { RouteScreen } from "./RouteScreen";
import { readSidebarCollapsed, writeSidebarCollapsed } from "./viewState";

const unavailable: AccountStatus = { available: false, user: null };

export function App() {
  const [sidebarCollapsed, setSidebarCollapsed] = useState(readSidebarCollapsed);
  const [status, setStatus] = useState<DriveStatus | null>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const loaded = useRef(false);
  const [account, setAccount] = useState<AccountStatus | undefined>(undefined);
  const [route, setRoute] = useState<Route>(startRoute);
  const [version, setVersion] = useState(0);
  const { notice, toast, error } = useNotices();

  const readStatus = useCallback(async () => {
    try {
      const reply = await api.driveStatus();
      setStatus(reply);
      setStatusError(null);
      loaded.current = true;
      setLoadedOnce(true);
    } catch (reason) {
      const text = errorText(reason);
      setStatusError(text);
      if (loaded.current) error(text);
    }
  }, [error]);

  useEffect(() => {
    void readStatus();
  }, [readStatus]);

  useEffect(() => {
    api.accountStatus().then(
      (reply) => setAccount(reply ?? unavailable),
      () => setAccount(unavailable),
    );
  }, [version]);

  useEffect(() => {
    writeSidebarCollapsed(sidebarCollapsed);
  }, [sidebarCollapsed]);

  const refresh = useCallback(() => {
    void readStatus();
    setVersion((v) => v + 1);
  }, [readStatus]);
  const toggleSidebar = useCallback(() => setSidebarCollapsed((c) => !c), []);

  const ctx: ScreenContext | null = useMemo(
    () =>
      status
        ? { route, status, sidebarCollapsed, toggleSidebar, navigate: setRoute, toast, error, refresh, version }
        : null,
    [route, status, sidebarCollapsed, toggleSidebar, toast, error, refresh, version],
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
  } else if (!status || account === undefined || !ctx) {
    screen = (
      <div className="flex h-full flex-col bg-void">
        <BareStrip />
        <div className="flex flex-1 items-center justify-center">
          <Spinner className="size-6" />
        </div>
      </div>
    );
  } else if (status.locked) {
    screen = <LockedScreen reason={status.locked} onUnlocked={() => void readStatus()} error={error} />;
  } else if (!status.exists) {
    screen = (
      <FirstRunScreen
        root={status.root}
        onCloudDone={() => void readStatus()}
        error={error}
        create={async (wholeMac, photos) => {
          try {
            await reading.createDrive(wholeMac, photos);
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
