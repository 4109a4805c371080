// validate_url and is_local read addresses as Node's URL does; forms that Node and libcurl
// would read apart are refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Probe } from './probe.mjs';

const FULL = 'Enter a full service address.';
const RULES = 'Use an https address (or http on this computer), without a key, query or fragment.';
const LOCAL = new Set(['localhost', '127.0.0.1', '[::1]']);

// What the two checks must say, worked out from Node's reading of the address.
function oracle(text) {
  let url;
  try { url = new URL(text); } catch { return { valid: FULL, local: false }; }
  const host = url.hostname;
  const local = LOCAL.has(host);
  const scheme = url.protocol.slice(0, -1);
  const schemeOk = scheme === 'https' || (scheme === 'http' && local);
  // href keeps a lone "?" or "#" that search and hash hide; no other part can hold either.
  const query = url.href.split('#')[0].includes('?');
  const fragment = url.href.includes('#');
  const ok = host !== '' && schemeOk && url.username === '' && url.password === '' && !query && !fragment;
  return { valid: ok ? null : RULES, local };
}

const agreed = [
  'http://127.1/v1', 'http://0x7f.0.0.1/', 'http://0177.0.0.1:8080/', 'http://2130706433/', 'http://[0:0::1]/v1',
  'http://[::1]:11434/v1', 'http://LOCALHOST:1234/v1', 'HTTP://LocalHost/', 'http://localhost./', 'http://127.0.0.2/',
  'https://api.example.com/v1', 'https://API.Example.COM./v1', 'https://bücher.example/v1', 'https://xn--bcher-kva.example/',
  'https://ＥＸＡＭＰＬＥ.com/', 'https://faß.de/', 'http://user@localhost/', 'http://:@localhost/', 'http://user:pw@localhost/',
  'https://x.com/?', 'https://x.com/#', 'https://x.com/?a=1', 'https://x.com/a#b', 'http://localhost:/v1',
  '  https://x.com/v1 \n', 'https://x.\tcom/v1', 'https://x.com\n/v1', 'ftp://localhost/', 'ws://[::1]/', 'foo://LOCALHOST/',
  'https://exa%6dple.com/', 'https://%zz.com/', 'https://a b.com/', 'https://x.com:99999/', 'https://x.com:8a/',
  'not a url', '', 'https://', 'localhost:8080', 'https://[::1', 'https://[fe80::1%25eth0]/', 'http://1.2.3.4.5/',
  'http://256.0.0.1/', 'http://0x100000000/', 'http://[::ffff:127.0.0.1]/', 'https://☃.net/', 'https://x.com/a b',
  'https://x.com/é?', 'http://localhost:80/', 'https://@x.com/',
];
// Node reads these one way and libcurl another: both checks refuse them.
const apart = ['http:\\\\localhost\\v1', 'http://localhost\\@evil.com/', 'http:localhost/v1', 'http:/localhost/',
  'http:///localhost/', 'http://a@b@localhost/'];

let probe;
before(() => { probe = new Probe(); });
after(() => probe.close());

test('validate_url and is_local agree with Node on every address of the table', async () => {
  const differing = [];
  for (const url of agreed) {
    const expected = oracle(url);
    const valid = await probe.ok({ op: 'catalog.validate_url', url });
    const local = await probe.ok({ op: 'catalog.is_local', url });
    if (valid !== expected.valid || local !== expected.local) differing.push({ url, valid, local, expected });
  }
  assert.deepEqual(differing, []);
});

test('addresses the two parsers would read apart are refused', async () => {
  for (const url of apart) {
    assert.equal(await probe.ok({ op: 'catalog.validate_url', url }), FULL, url);
    assert.equal(await probe.ok({ op: 'catalog.is_local', url }), false, url);
  }
});
