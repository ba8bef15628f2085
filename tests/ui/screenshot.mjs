// Remakes docs/page.png: the page in a 480 × 660 window (the bridge's window size) after
// a successful sync against guild-site's demo data.
//
//   BRIDGE_HOST=build/dev/tools/bridge-host/bridge-host node tests/ui/screenshot.mjs [OUT.png]
import path from 'node:path';
import { DEMO_TOKEN, REPO, Suite } from './harness.mjs';

const out = path.resolve(process.argv[2] ?? path.join(REPO, 'docs/page.png'));
const suite = await new Suite().start();
const cleanups = [];
try {
  const world = await suite.world({ after: (fn) => cleanups.push(fn) }, {
    setup: async (host, w) => {
      await host.call('save_sync_config', { apiBaseUrl: suite.site.url, savedVariablesPath: w.game.savedVariables });
    },
  });
  await world.answered('get_status');
  // The member's way in: paste the token, verify it, then sync.
  await world.page.fill('#token', DEMO_TOKEN);
  await world.page.click('#save-token');
  await world.answered('save_token_verification');
  await world.page.click('#sync-now');
  await world.answered('write_web_sync_data');
  await world.waitForText('relay-status', /calendar events? synced to the addon\.$/);
  await world.page.mouse.move(0, 0);
  await world.page.screenshot({ path: out, fullPage: true });
  process.stdout.write(`${out}\n`);
} finally {
  for (const fn of cleanups) await fn();
  await suite.stop();
}
