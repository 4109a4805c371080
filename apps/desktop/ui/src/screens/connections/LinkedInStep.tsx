// The LinkedIn sign-in of the connect wizard: opens Pemrik's LinkedIn window, then asks every
// 2 seconds (never two asks at once) whether a member is signed in there; `ready` with the
// member's name once one is, and `busy` while an action runs.
import { useEffect, useRef, useState } from "react";
import { connections } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { ErrorLine, useStepAction } from "./StepAction";


export function LinkedInStep({ busy, ready }: { busy: (on: boolean) => void; ready: (name: string) => void }) {
  const [opened, setOpened] = useState(false);
  const [checking, setChecking] = useState(false);
  const { busy: working, error, setError, run } = useStepAction(busy);
  const [hint, setHint] = useState<string | null>(null);
  const asking = useRef(false);
  const done = useRef(false);

  // One check at a time; a member ends the step, a failure ends the periodic check.
  const check = async (byHand: boolean): Promise<void> => {
    if (asking.current || done.current) return;
    asking.current = true;
    try {
      const member = await connections.linkedinSignedIn();
      if (member && !done.current) {
        done.current = true;
        setChecking(false);
        ready(member.name);
      } else if (byHand) setHint("Finish signing in in the LinkedIn window, then try again.");
    } catch (reason) {
      setError(errorText(reason));
      setChecking(false);
    } finally {
      asking.current = false;
    }
  };

  useEffect(() => {
    if (!checking) return;
    const timer = setInterval(() => void check(false), 2000);
    return () => clearInterval(timer);
  }, [checking]);

  useEffect(() => () => void (done.current = true), []);

  const act = (work: () => Promise<void>) => {
    setHint(null);
    return run(work);
  };

  const open = () =>
    act(async () => {
      await connections.linkedinOpen();
      setOpened(true);
      setChecking(true);
    });

  return (
    <div className="flex flex-col gap-2">
      <p>Sign in to LinkedIn in the window that opens. Your password stays between you and LinkedIn; Pemrik never sees it.</p>
      <div className="flex gap-2">
        <Button variant="primary" busy={working} onClick={() => void (opened ? act(() => check(true)) : open())}>
          {opened ? "I’ve signed in" : "Open LinkedIn"}
        </Button>
        {opened ? (
          <Button disabled={working} onClick={() => void act(async () => void (await connections.linkedinOpen()))}>
            Show LinkedIn
          </Button>
        ) : null}
      </div>
      {hint ? <p>{hint}</p> : null}
      <ErrorLine text={error} />
    </div>
  );
}
