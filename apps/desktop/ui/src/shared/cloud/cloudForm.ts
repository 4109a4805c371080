// The set-up-from-the-cloud form: its starting values, the bucket presets and when it is
// ready to send.

export type Provider = "stand-in" | "s3";

export interface CloudForm {
  provider: Provider;
  endpoint: string;
  region: string;
  bucket: string;
  addressing: "path" | "virtual-host";
  driveId: string;
  accessKey: string;
  secret: string;
  deviceName: string;
  recovery: boolean;
  code: string;
}

export const startForm = (deviceName: string): CloudForm => ({
  provider: "stand-in",
  endpoint: "",
  region: "us-east-1",
  bucket: "",
  addressing: "path",
  driveId: "",
  accessKey: "",
  secret: "",
  deviceName,
  recovery: false,
  code: "",
});

export interface Preset {
  name: string;
  region: string;
  endpoint: string | null;
  hint: string;
}

export const presets: Preset[] = [
  { name: "IDrive e2", region: "us-east-1", endpoint: null, hint: "Copy the endpoint and region from your IDrive e2 bucket." },
  { name: "Backblaze B2", region: "us-west-004", endpoint: "https://s3.us-west-004.backblazeb2.com", hint: "Use the S3 endpoint and region shown for your bucket." },
  { name: "Cloudflare R2", region: "auto", endpoint: null, hint: "Your endpoint is https://<account id>.r2.cloudflarestorage.com." },
  { name: "Wasabi", region: "us-east-1", endpoint: "https://s3.wasabisys.com", hint: "Match the endpoint and region to your bucket." },
  { name: "AWS S3", region: "us-east-1", endpoint: "https://s3.us-east-1.amazonaws.com", hint: "Match the endpoint and region to your bucket." },
  { name: "Other", region: "us-east-1", endpoint: null, hint: "Enter your service's S3 endpoint and signing region." },
];

const filled = (text: string) => text.trim() !== "";

export function formReady(form: CloudForm): boolean {
  if (!filled(form.code) || !filled(form.deviceName)) return false;
  if (!/^[0-9a-fA-F]{32}$/.test(form.driveId)) return false;
  return form.provider === "stand-in" || [form.endpoint, form.region, form.bucket, form.accessKey, form.secret].every(filled);
}

// The `choice` argument of the set-up command.
export function choiceOf(form: CloudForm) {
  const settings = {
    provider: form.provider,
    endpoint: form.endpoint,
    region: form.region,
    bucket: form.bucket,
    addressing: form.addressing,
    drive_id: form.driveId,
  };
  return form.provider === "s3" ? { settings, credentials: { access_key: form.accessKey, secret: form.secret } } : { settings };
}

// Where the new computer's set-up finds the preview's copy: on the other computer, in the
// folder of the drive id in its data folder.
export function previewSetupNote(driveId: string): string {
  const folder = `~/.local/share/Pemrik/cloud-stand-in/${/^[0-9a-fA-F]{32}$/.test(driveId) ? driveId : "{drive id}"}`;
  return (
    `The preview keeps its copy on the other computer, in ${folder} ($XDG_DATA_HOME/Pemrik/cloud-stand-in when that is set there; ` +
    "Add another device on that computer names the folder). Copy it to this computer first; you will choose it. " +
    "Live sync between computers needs a shared bucket."
  );
}
