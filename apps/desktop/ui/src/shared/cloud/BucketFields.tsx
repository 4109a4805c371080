// The bucket part of a cloud-storage form, shared by the set-up dialog and the Settings
// dialog "Choose cloud storage": the service preset (which sets the endpoint and region),
// endpoint, region, bucket, how the bucket is addressed, and the two key fields.
import { Field, TextInput } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { presets, type Provider } from "./cloudForm";

export interface Bucket {
  endpoint: string;
  region: string;
  bucket: string;
  addressing: "path" | "virtual-host";
  accessKey: string;
  secret: string;
}

// Which cloud storage keeps the copy: the preview folder or the user's own bucket.
export function ProviderField({ value, onChange }: { value: Provider; onChange: (provider: Provider) => void }) {
  return (
    <Field label="Cloud storage">
      <Segmented
        value={value}
        options={[
          { value: "stand-in", label: "Pemrik Cloud (preview)" },
          { value: "s3", label: "Your own bucket" },
        ]}
        onChange={onChange}
      />
    </Field>
  );
}

const masked = { type: "password", autoComplete: "off", spellCheck: false } as const;
const select = "h-10 rounded-sm border border-line-strong bg-panel px-2";

export function BucketFields({
  id,
  value,
  preset,
  setPreset,
  set,
}: {
  // the fields' id prefix, one per dialog
  id: string;
  value: Bucket;
  preset: string;
  setPreset: (name: string) => void;
  set: (change: Partial<Bucket>) => void;
}) {
  const chosen = presets.find((p) => p.name === preset) ?? presets[presets.length - 1];
  return (
    <>
      <Field label="Service" htmlFor={`${id}-service`} hint={chosen.hint}>
        <select
          id={`${id}-service`}
          value={preset}
          className={select}
          onChange={(e) => {
            const next = presets.find((p) => p.name === e.target.value)!;
            setPreset(next.name);
            set({ region: next.region, endpoint: next.endpoint ?? "" });
          }}
        >
          {presets.map((p) => (
            <option key={p.name}>{p.name}</option>
          ))}
        </select>
      </Field>
      <div className="grid grid-cols-2 gap-3">
        <Field label="Endpoint" htmlFor={`${id}-endpoint`}>
          <TextInput id={`${id}-endpoint`} placeholder="https://…" value={value.endpoint} onChange={(e) => set({ endpoint: e.target.value })} />
        </Field>
        <Field label="Region" htmlFor={`${id}-region`}>
          <TextInput id={`${id}-region`} value={value.region} onChange={(e) => set({ region: e.target.value })} />
        </Field>
        <Field label="Bucket" htmlFor={`${id}-bucket`}>
          <TextInput id={`${id}-bucket`} value={value.bucket} onChange={(e) => set({ bucket: e.target.value })} />
        </Field>
        <Field label="Bucket address" htmlFor={`${id}-addressing`}>
          <select
            id={`${id}-addressing`}
            value={value.addressing}
            className={select}
            onChange={(e) => set({ addressing: e.target.value as Bucket["addressing"] })}
          >
            <option value="path">Bucket in the path</option>
            <option value="virtual-host">Bucket in the host name</option>
          </select>
        </Field>
        <Field label="Access key" htmlFor={`${id}-access`}>
          <TextInput id={`${id}-access`} {...masked} value={value.accessKey} onChange={(e) => set({ accessKey: e.target.value })} />
        </Field>
        <Field label="Secret" htmlFor={`${id}-secret`}>
          <TextInput id={`${id}-secret`} {...masked} value={value.secret} onChange={(e) => set({ secret: e.target.value })} />
        </Field>
      </div>
    </>
  );
}
