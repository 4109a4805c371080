// The footer of a dialog that asks to confirm: Cancel, then the confirming button. While
// `busy` Cancel is off and the confirming button spins; with `form` the confirming button
// submits that form instead of calling `confirm`.
import type { ReactNode } from "react";
import { Button, type ButtonVariant } from "./Button";

export function DialogFooter({
  cancel,
  confirm,
  label,
  variant = "primary",
  form,
  busy,
  disabled,
}: {
  cancel: () => void;
  confirm?: () => void;
  label: ReactNode;
  variant?: ButtonVariant;
  form?: string;
  busy: boolean;
  disabled?: boolean;
}) {
  return (
    <>
      <Button onClick={cancel} disabled={busy}>
        Cancel
      </Button>
      <Button variant={variant} type={form ? "submit" : "button"} form={form} onClick={confirm} busy={busy} disabled={disabled}>
        {label}
      </Button>
    </>
  );
}
