// The official Firebase JS SDK (modular API) against a running varnhold-server: the accounts
// service through connectAuthEmulator, the file store through connectStorageEmulator, and one
// read of the database's REST API with the ID token the SDK was issued.
//
//   VARNHOLD_BASE_URL  the server's base address, http://HOST:PORT (required)
//   VARNHOLD_DATA_DIR  the server's data directory, for the mails in its outbox (required)
//
// run_sdk_test.sh starts the server and sets both.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { createHash } from 'node:crypto';

const base = process.env.VARNHOLD_BASE_URL;
const dataDir = process.env.VARNHOLD_DATA_DIR;
if (!base || !dataDir) {
  throw new Error('VARNHOLD_BASE_URL and VARNHOLD_DATA_DIR must be set (run_sdk_test.sh sets them)');
}
const origin = new URL(base).origin;

// Every request the SDK makes goes through fetch. The SDK takes its reference to fetch when it
// is loaded, so the recorder is installed first and the SDK imported after it.
const requests = [];
const realFetch = globalThis.fetch;
globalThis.fetch = (input, init) => {
  const url = new URL(typeof input === 'string' || input instanceof URL ? input : input.url);
  requests.push({ method: (init && init.method) || (input && input.method) || 'GET', url });
  return realFetch(input, init);
};

const { initializeApp, deleteApp } = await import('firebase/app');
const authSdk = await import('firebase/auth');
const storageSdk = await import('firebase/storage');
const sdkVersion = JSON.parse(
  await readFile(new URL('./node_modules/firebase/package.json', import.meta.url), 'utf8')).version;

const config = {
  apiKey: 'varnhold-interop-key',
  authDomain: 'varnhold-local.firebaseapp.com',
  projectId: 'varnhold-local',
  storageBucket: 'varnhold-local.appspot.com',
};

const password = 'correct horse 1';
const runId = `${process.pid}-${Date.now()}`;

// An app with its own signed-in user, connected to the server.
function connect(name) {
  const app = initializeApp(config, name);
  const auth = authSdk.getAuth(app);
  authSdk.connectAuthEmulator(auth, origin, { disableWarnings: true });
  const storage = storageSdk.getStorage(app);
  const { hostname, port } = new URL(origin);
  storageSdk.connectStorageEmulator(storage, hostname, Number(port));
  return { app, auth, storage };
}

function claimsOf(idToken) {
  const parts = idToken.split('.');
  assert.equal(parts.length, 3, 'an ID token is a compact JWT');
  return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
}

function levelDataPath(uid) {
  return `Levels/${uid}/${uid}_Test/Data`;
}

async function rejectsWithCode(promise, codes, what) {
  await assert.rejects(promise, (error) => {
    assert.ok(codes.includes(error.code), `${what}: expected ${codes.join(' or ')}, got ${error.code} (${error.message})`);
    return true;
  });
}

// The newest mail in the server's outbox addressed to `email`.
async function newestMailTo(email) {
  const outbox = path.join(dataDir, 'outbox');
  const names = (await readdir(outbox)).filter((n) => n.endsWith('.eml')).sort().reverse();
  for (const name of names) {
    const text = await readFile(path.join(outbox, name), 'utf8');
    if (/^To: (.*)$/m.exec(text)?.[1].trim().includes(email)) return text;
  }
  return undefined;
}

let player;   // the main account's app
let other;    // a second account's app, signed in meanwhile
let email;
let uid;

before(() => {
  console.log(`firebase ${sdkVersion} against ${origin}`);
  player = connect('player');
  other = connect('other');
});

after(async () => {
  for (const c of [player, other]) {
    if (c) await deleteApp(c.app);
  }
});

test('accounts: sign-up, profile, token refresh, sign-out and sign-in', async () => {
  const { auth } = player;
  email = `sdk-${runId}@example.com`;

  const created = await authSdk.createUserWithEmailAndPassword(auth, email, password);
  uid = created.user.uid;
  assert.match(uid, /^[A-Za-z0-9]{20,128}$/);
  assert.equal(created.user.email, email);
  assert.equal(created.user.emailVerified, false);
  assert.equal(authSdk.getAdditionalUserInfo(created).isNewUser, true);
  assert.equal(auth.currentUser.uid, uid);

  const first = claimsOf(await created.user.getIdToken());
  assert.equal(first.iss, 'https://securetoken.google.com/varnhold-local');
  assert.equal(first.aud, 'varnhold-local');
  assert.equal(first.user_id, uid);
  assert.equal(first.sub, uid);
  assert.equal(first.email, email);
  assert.equal(first.firebase.sign_in_provider, 'password');

  await authSdk.updateProfile(created.user, { displayName: 'Sdk Tester' });
  assert.equal(auth.currentUser.displayName, 'Sdk Tester');

  // A forced refresh goes to the token endpoint and brings a token with the new name.
  const sent = requests.length;
  const refreshedToken = await auth.currentUser.getIdToken(true);
  const refreshCalls = requests.slice(sent).filter((r) => r.url.pathname === '/securetoken.googleapis.com/v1/token');
  assert.equal(refreshCalls.length, 1, 'getIdToken(true) asks the token endpoint once');
  const refreshed = claimsOf(refreshedToken);
  assert.equal(refreshed.user_id, uid);
  assert.equal(refreshed.name, 'Sdk Tester');
  assert.ok(refreshed.exp > refreshed.iat, 'the refreshed token expires after it was issued');
  const result = await auth.currentUser.getIdTokenResult();
  assert.equal(result.signInProvider, 'password');
  assert.equal(result.claims.user_id, uid);

  await authSdk.signOut(auth);
  assert.equal(auth.currentUser, null);

  await rejectsWithCode(authSdk.signInWithEmailAndPassword(auth, email, 'not the password'),
    ['auth/wrong-password', 'auth/invalid-credential'], 'a wrong password');
  assert.equal(auth.currentUser, null);
  await rejectsWithCode(authSdk.signInWithEmailAndPassword(auth, `nobody-${runId}@example.com`, password),
    ['auth/user-not-found', 'auth/invalid-credential'], 'an unknown address');
  await rejectsWithCode(authSdk.createUserWithEmailAndPassword(auth, email, password),
    ['auth/email-already-in-use'], 'a second sign-up with the same address');

  const signedIn = await authSdk.signInWithEmailAndPassword(auth, email, password);
  assert.equal(signedIn.user.uid, uid);
  assert.equal(signedIn.user.email, email);
  assert.equal(signedIn.user.displayName, 'Sdk Tester');
  assert.equal(authSdk.getAdditionalUserInfo(signedIn).isNewUser, false);

  // Every request of the SDK went to this server, at the emulator paths.
  assert.ok(requests.length > 0);
  for (const r of requests) {
    assert.equal(r.url.origin, origin, `${r.method} ${r.url} went elsewhere`);
  }
  const ops = new Set(requests.map((r) => r.url.pathname));
  for (const op of ['accounts:signUp', 'accounts:signInWithPassword', 'accounts:update', 'accounts:lookup']) {
    assert.ok(ops.has(`/identitytoolkit.googleapis.com/v1/${op}`), `the SDK used ${op}`);
  }
});

test('accounts: e-mail verification through the link in the mail', async () => {
  const { auth } = player;
  assert.equal(auth.currentUser?.uid, uid, 'signed in by the previous test');

  await authSdk.sendEmailVerification(auth.currentUser);
  const mail = await newestMailTo(email);
  assert.ok(mail, `a mail to ${email} in the outbox`);
  const link = /(http:\/\/\S*\/__\/auth\/action\?mode=verifyEmail\S*)/.exec(mail)?.[1];
  assert.ok(link, 'the mail holds a verification link');
  assert.equal(new URL(link).origin, origin);

  const page = await realFetch(link);
  assert.equal(page.status, 200);
  await page.text();

  await authSdk.reload(auth.currentUser);
  assert.equal(auth.currentUser.emailVerified, true);
  const claims = claimsOf(await auth.currentUser.getIdToken(true));
  assert.equal(claims.email_verified, true);
});

test('file store: upload, metadata, download and delete in the own folder; another player\'s refused', async () => {
  const { auth, storage } = player;
  assert.equal(auth.currentUser?.uid, uid, 'signed in by the first test');

  const bytes = new TextEncoder().encode(`level data ${runId}\n\u00e4\u00f6\u00fc\n`);
  const own = storageSdk.ref(storage, levelDataPath(uid));
  const uploaded = await storageSdk.uploadBytes(own, bytes, { contentType: 'application/octet-stream' });
  assert.equal(uploaded.metadata.fullPath, levelDataPath(uid));
  assert.equal(uploaded.metadata.name, 'Data');
  assert.equal(uploaded.metadata.bucket, 'varnhold-local.appspot.com');
  assert.equal(uploaded.metadata.size, bytes.length);

  const meta = await storageSdk.getMetadata(own);
  assert.equal(meta.fullPath, levelDataPath(uid));
  assert.equal(meta.size, bytes.length);
  assert.equal(meta.contentType, 'application/octet-stream');
  assert.equal(meta.md5Hash, createHash('md5').update(bytes).digest('base64'));

  const got = new Uint8Array(await storageSdk.getBytes(own));
  assert.deepEqual(got, bytes);

  // The download address works for anyone, without signing in.
  const url = await storageSdk.getDownloadURL(own);
  assert.equal(new URL(url).origin, origin);
  const download = await realFetch(url);
  assert.equal(download.status, 200);
  assert.deepEqual(new Uint8Array(await download.arrayBuffer()), bytes);

  // A second player: their folder is read by anyone signed in, written only by them.
  const otherCred = await authSdk.createUserWithEmailAndPassword(other.auth, `sdk-other-${runId}@example.com`, password);
  const otherUid = otherCred.user.uid;
  assert.notEqual(otherUid, uid);
  const theirs = storageSdk.ref(other.storage, levelDataPath(otherUid));
  await storageSdk.uploadBytes(theirs, new Uint8Array([1, 2, 3]));

  const theirsAsPlayer = storageSdk.ref(storage, levelDataPath(otherUid));
  assert.deepEqual(new Uint8Array(await storageSdk.getBytes(theirsAsPlayer)), new Uint8Array([1, 2, 3]));
  await rejectsWithCode(storageSdk.uploadBytes(theirsAsPlayer, new Uint8Array([9])),
    ['storage/unauthorized'], 'an upload into another player\'s folder');
  await rejectsWithCode(
    storageSdk.uploadBytes(storageSdk.ref(storage, `Levels/${otherUid}/${otherUid}_Fake/Data`), new Uint8Array([9])),
    ['storage/unauthorized'], 'a new file in another player\'s folder');
  await rejectsWithCode(storageSdk.deleteObject(theirsAsPlayer),
    ['storage/unauthorized'], 'deleting another player\'s file');
  assert.deepEqual(new Uint8Array(await storageSdk.getBytes(theirsAsPlayer)), new Uint8Array([1, 2, 3]),
    'the refused writes changed nothing');

  await storageSdk.deleteObject(own);
  await rejectsWithCode(storageSdk.getMetadata(own), ['storage/object-not-found'], 'metadata of the deleted file');
  await rejectsWithCode(storageSdk.getBytes(own), ['storage/object-not-found'], 'bytes of the deleted file');
  await storageSdk.deleteObject(theirs);
});

test('database: the REST API takes the SDK\'s ID token', async () => {
  const { auth } = player;
  assert.equal(auth.currentUser?.uid, uid, 'signed in by the first test');
  const idToken = await auth.currentUser.getIdToken();
  const address = (token) => `${origin}/users/${encodeURIComponent(uid)}.json` +
    (token === undefined ? '' : `?auth=${encodeURIComponent(token)}`);

  const read = await realFetch(address(idToken));
  assert.equal(read.status, 200, await read.clone().text());
  assert.equal(await read.json(), null, 'a new player has no record yet');

  // The same read without a token, or with a forged one, is refused: the 200 was the token's.
  const anonymous = await realFetch(address(undefined));
  assert.equal(anonymous.status, 401);
  await anonymous.text();
  const [header, payload] = idToken.split('.');
  const forged = await realFetch(address(`${header}.${payload}.${Buffer.from('not a signature').toString('base64url')}`));
  assert.equal(forged.status, 401);
  await forged.text();
});
