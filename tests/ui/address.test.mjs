// The page judges the website address as the member types it, before the core has
// stored it: its completion must read as the same scheme, host and path as what the
// core stores, for every address the core's own tests save.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { completedAddress } from '../../ui/website.js';

const { addresses } = JSON.parse(fs.readFileSync(new URL('../website_addresses.json', import.meta.url), 'utf8'));
const IDENTITY_DEFAULT = /kDefaultApiBaseUrl = "([^"]+)"/.exec(
  fs.readFileSync(new URL('../../src/core/identity.hpp', import.meta.url), 'utf8'))[1];

const place = (address) => {
  const url = new URL(address);
  return `${url.protocol}//${url.host}${url.pathname.replace(/\/+$/, '')}`;
};

test('the page completes a typed address to the place the core stores', () => {
  for (const { typed, stored } of addresses.filter((a) => a.stored !== null)) {
    const completed = completedAddress(typed);
    if (completed === null) {
      assert.equal(stored, IDENTITY_DEFAULT, `${JSON.stringify(typed)}: an empty field is the default`);
      continue;
    }
    assert.equal(place(completed), place(stored), JSON.stringify(typed));
  }
});
