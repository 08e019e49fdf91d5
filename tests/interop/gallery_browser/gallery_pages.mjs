// The web gallery in a real browser: Debian's chromium, headless, driven by puppeteer-core,
// against a real varnhold-server that holds the sample levels. run_gallery_test.sh starts the
// server and passes VARNHOLD_BASE_URL, VARNHOLD_ADMIN_TOKEN (the operator's token, for writing a
// hostile level and taking a level down), VARNHOLD_CHROMIUM, VARNHOLD_SAMPLES (the sample level
// folders) and VARNHOLD_GALLERY_SHOTS (where the pages' screenshots go).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const base = process.env.VARNHOLD_BASE_URL;
const token = process.env.VARNHOLD_ADMIN_TOKEN;
const samples = process.env.VARNHOLD_SAMPLES;
const shots = process.env.VARNHOLD_GALLERY_SHOTS;
const bucket = 'varnhold-local.appspot.com';
const operator = { Authorization: `Bearer ${token}` };

// A player whose name and level name are markup; the level name becomes a database key, so it
// holds no "/" (keys cannot), the player's name does.
const hostileUid = 'hostilePlayer01';
const hostileCreator = '<script>alert("creator")</script>';
const hostileName = '"><img src=x onerror=alert(1)> <b>bold';
const hostileId = `${hostileUid}_${hostileName}`;
const levelHref = (id) => `/gallery/level/${encodeURIComponent(id)}`;

let browser;
let dialogs = 0;

async function write(dbPath, value, method = 'PUT') {
  const r = await fetch(`${base}/${dbPath.split('/').map(encodeURIComponent).join('/')}.json`, {
    method,
    headers: operator,
    body: method === 'DELETE' ? undefined : JSON.stringify(value),
  });
  assert.equal(r.status, 200, `${method} ${dbPath}: ${await r.text()}`);
}

async function upload(name, bytes) {
  const r = await fetch(`${base}/v0/b/${bucket}/o?uploadType=media&name=${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { ...operator, 'Content-Type': 'application/octet-stream' },
    body: bytes,
  });
  assert.equal(r.status, 200, `upload ${name}: ${await r.text()}`);
}

async function newPage({ width = 1280, height = 800, language = 'en' } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.setExtraHTTPHeaders({ 'Accept-Language': language });
  page.on('dialog', async (d) => {
    dialogs += 1;
    await d.dismiss();
  });
  return page;
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, `gallery-${name}.png`), fullPage: false });
}

const cardNames = (page) => page.$$eval('.card .name', (els) => els.map((e) => e.textContent));

// The stored entries of a zip: name -> bytes.
function unzip(buf) {
  const files = new Map();
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, 'a zip has its end record');
  const count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  for (let i = 0; i < count; i += 1) {
    assert.equal(buf.readUInt32LE(at), 0x02014b50);
    const size = buf.readUInt32LE(at + 20);
    const nameLen = buf.readUInt16LE(at + 28);
    const local = buf.readUInt32LE(at + 42);
    const name = buf.subarray(at + 46, at + 46 + nameLen).toString('utf8');
    const dataAt = local + 30 + buf.readUInt16LE(local + 26) + buf.readUInt16LE(local + 28);
    files.set(name, buf.subarray(dataAt, dataAt + size));
    at += 46 + nameLen + buf.readUInt16LE(at + 30) + buf.readUInt16LE(at + 32);
  }
  return files;
}

before(async () => {
  assert.ok(base && token && samples && shots, 'run through run_gallery_test.sh');
  browser = await puppeteer.launch({
    executablePath: process.env.VARNHOLD_CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--font-render-hinting=none'],
  });
  // The hostile player and their level, with the files of a sample level.
  const folder = path.join(samples, 'River Crossing');
  const files = [];
  for (const f of ['level_data.txt', 'ObjectParams.txt', 'Prefs.txt', 'Preview.jpg']) {
    const name = `Levels/${hostileUid}/hostile/${f}`;
    await upload(name, readFileSync(path.join(folder, f)));
    files.push(name);
  }
  await write(`users/${hostileUid}`, { username: hostileCreator, email: 'hostile-private@example.com', rank: 2 });
  await write(`content/List/${hostileId}`, {
    indexNumber: 1000, contentID: hostileId, contentName: hostileName, creatorID: hostileUid,
    creatorName: hostileCreator, filePathes: files, previewPath: files[3], rating: 14, ratingCount: 3, rank: 5,
  });
});

after(async () => {
  if (browser) await browser.close();
});

test('the best and newest lists show the levels in the game\'s order', async () => {
  const page = await newPage();
  const r = await page.goto(`${base}/gallery/`);
  assert.equal(r.status(), 200);
  const best = await cardNames(page);
  assert.equal(best.length, 7);
  assert.equal(best[0], hostileName, 'the highest rank first');
  await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
  await shot(page, 'best');
  await page.click('nav.tabs a[href="/gallery/new"]');
  await page.waitForSelector('nav.tabs a.on[href="/gallery/new"]');
  const newest = await cardNames(page);
  assert.equal(newest[0], hostileName, 'the highest index number first');
  assert.equal(newest.length, 7);
  await page.close();
});

test('the search finds a part of a name in any case', async () => {
  const page = await newPage();
  await page.goto(`${base}/gallery/`);
  await page.type('form.search input[name=q]', 'CROSS');
  await Promise.all([page.waitForNavigation(), page.click('form.search button')]);
  assert.deepEqual(await cardNames(page), ['River Crossing']);
  assert.equal(await page.$eval('form.search input[name=q]', (e) => e.value), 'CROSS');
  await shot(page, 'search');
  await page.close();
});

test('a level page tells its facts and its download holds the level files', async () => {
  const page = await newPage();
  await page.goto(`${base}/gallery/search?q=river`);
  await Promise.all([page.waitForNavigation(), page.click('.card a.name')]);
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'River Crossing');
  const facts = await page.$eval('dl', (e) => e.innerText);
  assert.match(facts, /13 × 14 cells/);
  assert.match(facts, /Brick, Metal, Forest, Water, Enemies/);
  assert.match(facts, /Uploaded\s+\d+ \w+ \d{4}/);
  const open = await page.$eval('a.primary', (e) => e.getAttribute('href'));
  assert.match(open, /^varnhold:\/\/level\/[A-Za-z0-9]+_River%20Crossing$/);
  await page.waitForFunction(() => document.querySelector('img.shot').naturalWidth > 0);
  await shot(page, 'level');

  const zipHref = await page.$eval('a[download]', (e) => e.href);
  const zip = Buffer.from(await (await fetch(zipHref)).arrayBuffer());
  const files = unzip(zip);
  assert.deepEqual([...files.keys()].sort(), ['ObjectParams.txt', 'Prefs.txt', 'level_data.txt']);
  for (const [name, bytes] of files) {
    assert.ok(bytes.equals(readFileSync(path.join(samples, 'River Crossing', name))), name);
  }

  // The creator's page, by the link on the level's.
  await Promise.all([page.waitForNavigation(), page.click('dd a[href^="/gallery/creator/"]')]);
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Varnhold');
  assert.match(await page.$eval('dl', (e) => e.innerText), /Levels uploaded\s+6/);
  assert.equal((await cardNames(page)).length, 6);
  await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
  await shot(page, 'creator');
  await page.close();
});

test('the pages fit a phone', async () => {
  const page = await newPage({ width: 360, height: 760 });
  for (const target of ['/gallery/', levelHref(hostileId), '/gallery/search?q=a']) {
    await page.goto(`${base}${target}`);
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= 360, `${target} is ${wide} px wide`);
  }
  await page.goto(`${base}/gallery/search?q=river`);
  await Promise.all([page.waitForNavigation(), page.click('.card a.name')]);
  await page.waitForFunction(() => document.querySelector('img.shot').naturalWidth > 0);
  await shot(page, 'phone');
  await page.close();
});

test('the Russian page, by Accept-Language and by the switch', async () => {
  const page = await newPage({ language: 'ru-RU,ru;q=0.9' });
  await page.goto(`${base}/gallery/`);
  assert.equal(await page.$eval('html', (e) => e.lang), 'ru');
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Лучшие');
  await page.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
  await shot(page, 'russian');
  await Promise.all([page.waitForNavigation(), page.click('a.lang')]);
  assert.equal(await page.$eval('html', (e) => e.lang), 'en');
  // The choice stays as the player goes on.
  await Promise.all([page.waitForNavigation(), page.click('nav.tabs a:nth-child(2)')]);
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Newest');
  await page.close();
});

test('a hostile name is shown as text', async () => {
  const page = await newPage();
  await page.goto(`${base}${levelHref(hostileId)}`);
  assert.equal(await page.$eval('h1', (e) => e.textContent), hostileName);
  assert.equal(await page.$eval('dd a[href^="/gallery/creator/"]', (e) => e.textContent), hostileCreator);
  assert.equal(await page.$$eval('img[src="x"], b, script', (els) => els.length), 0);
  assert.match(await page.$eval('dd.stars', (e) => e.innerText), /4\.7/);
  await page.goto(`${base}/gallery/creator/${hostileUid}`);
  assert.equal(await page.$eval('h1', (e) => e.textContent), hostileCreator);
  assert.equal(await page.$$eval('script, img[src="x"]', (els) => els.length), 0);
  const body = await page.content();
  assert.ok(!body.includes('hostile-private@example.com'), 'no e-mail on the page');
  assert.equal(dialogs, 0, 'no script ran');
  await page.close();
});

test('a taken-down level is gone at once', async () => {
  const page = await newPage();
  // Shown before (the browser may ask with its copy's tag and be told it still holds).
  assert.ok([200, 304].includes((await page.goto(`${base}${levelHref(hostileId)}`)).status()));
  await write(`content/List/${hostileId}`, null, 'DELETE');
  const r = await page.goto(`${base}${levelHref(hostileId)}`);
  assert.equal(r.status(), 404);
  assert.equal(await page.$eval('h1', (e) => e.textContent), 'Not found');
  await page.goto(`${base}/gallery/`);
  assert.ok(!(await cardNames(page)).includes(hostileName));
  await page.close();
});
