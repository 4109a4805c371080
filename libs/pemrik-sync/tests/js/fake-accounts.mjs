// The account service for the product account tests: better-auth with its memory adapter,
// e-mail and password sign-in under "/neondb/auth", the desktop's webview origin trusted.
// Prints {"port": N} once listening.
//   node fake-accounts.mjs [verify]   (verify: sign-ups must confirm their e-mail first)
import http from 'node:http';
import { betterAuth } from 'better-auth';
import { memoryAdapter } from 'better-auth/adapters/memory';
import { toNodeHandler } from 'better-auth/node';

const verify = process.argv[2] === 'verify';
const db = { user: [], session: [], account: [], verification: [] };
const auth = betterAuth({
  database: memoryAdapter(db),
  basePath: '/neondb/auth',
  secret: 'pemrik-account-tests-secret-0123456789abcdef',
  trustedOrigins: ['pemrik://app'],
  emailAndPassword: { enabled: true, requireEmailVerification: verify },
  emailVerification: { sendVerificationEmail: async () => {} },
  logger: { disabled: true },
  telemetry: { enabled: false },
});

const server = http.createServer(toNodeHandler(auth));
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
