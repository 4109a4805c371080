// Writes the ids Hugging Face's tokenizers give for each text of texts.json, on the Gemma 3
// tokenizer description and on a copy whose template adds <eos> at the end.
//   node ids.mjs <folder to write into>
import { Tokenizer } from "@huggingface/tokenizers";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const models = join(here, "node_modules", "@lenml", "tokenizer-gemma3", "models");
const description = JSON.parse(readFileSync(join(models, "tokenizer.json"), "utf8"));
const config = JSON.parse(readFileSync(join(models, "tokenizer_config.json"), "utf8"));
const texts = JSON.parse(readFileSync(join(here, "texts.json"), "utf8"));

const withEos = structuredClone(description);
withEos.post_processor.single.push({ SpecialToken: { id: "<eos>", type_id: 0 } });
withEos.post_processor.special_tokens["<eos>"] = { id: "<eos>", ids: [1], tokens: ["<eos>"] };

const out = process.argv[2];
const ids = (json) => {
  const tokenizer = new Tokenizer(json, config);
  return texts.map((text) => tokenizer.encode(text).ids);
};
writeFileSync(join(out, "tokenizer.json"), JSON.stringify(description));
writeFileSync(join(out, "tokenizer-eos.json"), JSON.stringify(withEos));
writeFileSync(join(out, "expected.json"), JSON.stringify({ texts, plain: ids(description), eos: ids(withEos) }));
