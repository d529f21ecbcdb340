// The box's page in Chromium, used as an installer would, against a booted box:
// it follows the HDMI cable in the status view, shows a bad value refused with the
// box's reason and stores nothing, stores an address and a resolution code,
// refuses a package name before sending a byte, uploads and installs packages with
// a progress bar and reboots into the new version (following the box to its new
// address), sets and removes the web password, restores the defaults and reboots,
// then sees the page come back and refresh again. Meanwhile a page of another host
// of the LAN tries to change the box through the installer's browser, with and
// without the password, and the box's cable is pulled for a while: the status
// shows what it last saw, and when. It saves a screenshot of each screen and
// prints what it saw as one JSON line for the test to judge.
//
//   node page_test.js URL BOX_ROOT HDMI_SOURCE SHOTS_DIR PACKAGES_DIR OTHER_SITE_DIR OTHER_SITE_URL
//                     TESTLAN LAN
'use strict';

const { chromium } = require('playwright-core');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const WAIT_MS = 30000;
const [url, boxRoot, hdmiSource, shots, packages, otherDir, otherUrl, testlan, lan] = process.argv.slice(2);
const seen = { dialogs: [] };
// How the page's next confirmation is answered.
let confirming = true;

const config = () => fs.readFileSync(path.join(boxRoot, 'customer/device_config.ini'), 'utf8');
const hdmi = (...args) => execFileSync(hdmiSource, ['-r', boxRoot, ...args]);
const text = (page, selector) => page.textContent(selector);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
// The boots boxsim has logged so far ("boot N (init PID)").
const boots = () => (fs.readFileSync(path.join(boxRoot, 'console/boxsim.log'), 'utf8')
  .match(/\bboot \d+ \(init /g) || []).length;

function answerDialogs(page) {
  page.on('dialog', (dialog) => {
    seen.dialogs.push(dialog.message());
    return confirming ? dialog.accept() : dialog.dismiss();
  });
}

// Reboots the box from the page with button and waits for the page to say it is
// back; what the banner said meanwhile and the boots it took.
async function rebootFromPage(page, button, shotName) {
  const before = boots();
  await page.click(button);
  const rebooting = await waitText(page, '#banner', /rebooting/);
  if (shotName) await shot(page, shotName);
  const back = await waitText(page, '#banner', /is back \(after|is back after its reboot|not come back/, 150000);
  return { rebooting, back, boots: boots() - before };
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(shots, name + '.png'), fullPage: true });
}

// Waits until the element's text matches; its text.
async function waitText(page, selector, pattern, timeout = WAIT_MS) {
  await page.waitForFunction(([s, p]) => new RegExp(p).test(document.querySelector(s).textContent),
    [selector, pattern.source], { timeout });
  return text(page, selector);
}

const cableOf = (state) => execFileSync(testlan, ['link', lan, 'box', state]);

// The box's network cable pulled for 17 s: while no answer comes the status is
// shown as last seen, with its time, and fresh again once the box answers.
async function cablePull(page) {
  const fresh = await text(page, '#st-picture');
  const pulled = Date.now();
  cableOf('down');
  try {
    seen.pulledPicture = await waitText(page, '#st-picture', /not answering/, 17000);
    seen.pulledValues = await page.evaluate(() => [...document.querySelectorAll('#status-view dd')]
      .map((dd) => ({ id: dd.id, text: dd.textContent, className: dd.className })));
    await shot(page, 'status-cable-pulled');
    await sleep(Math.max(0, 17000 - (Date.now() - pulled)));
  } finally {
    cableOf('up');
  }
  seen.pulledFresh = fresh;
  seen.afterPull = await waitText(page, '#st-picture', /^live picture/, 60000);
  seen.afterPullValues = await page.evaluate(() => [...document.querySelectorAll('#status-view dd')]
    .map((dd) => dd.textContent + ' ' + dd.className).join(' | '));
}

// A page of another LAN host, opened by the installer's browser (in context),
// tries a change of the box at box (its page's address) by an image's GET and
// one by a form it sends at once as POST. What the box answered the form, what it
// logged, and whether its files kept what they held.
async function otherSite(context, label, box) {
  const cgi = new URL('cgi-bin/webconf.cgi', box).href;
  fs.writeFileSync(path.join(otherDir, 'index.html'), `<!DOCTYPE html><html><body>
<iframe src="${box}" width="800" height="600"></iframe>
<img src="${cgi}?info_select_idx=3;Resolution=4242">
<form method="POST" action="${cgi}?info_select_idx=11"><input name="web_password" value="pwned"></form>
<script>setTimeout(() => document.forms[0].submit(), 4000);</script></body></html>`);
  const before = config();
  const passwordBefore = fs.existsSync(path.join(boxRoot, 'customer/web_password'))
    ? fs.readFileSync(path.join(boxRoot, 'customer/web_password'), 'utf8') : null;
  const page = await context.newPage();
  const asked = [];
  page.on('response', (response) => {
    if (response.url().startsWith(cgi)) asked.push(response.request().method() + ' ' + response.status());
  });
  await page.goto(otherUrl, { timeout: WAIT_MS, waitUntil: 'commit' });
  // The box's page inside the other site's frame shows nothing.
  let framed = 'no frame';
  for (const started = Date.now(); Date.now() - started < 3000 && framed === 'no frame'; await sleep(100)) {
    const frame = page.frames().find((f) => f !== page.mainFrame() && f.url().startsWith(box));
    if (frame) {
      framed = await frame.evaluate(() => (document.querySelector('script[src="app.js"]') && document.readyState
        === 'complete' ? getComputedStyle(document.documentElement).display : 'no frame')).catch(() => 'no frame');
    }
  }
  await page.waitForURL((u) => u.href.startsWith(cgi), { timeout: WAIT_MS });
  const answer = await page.textContent('body');
  await page.close();
  // The box's web server logs each refusal (and forgets its log at a reboot).
  const refusals = fs.readFileSync(path.join(boxRoot, 'tmp/boa.log'), 'utf8').split('\n')
    .filter((line) => /refused action/.test(line));
  const passwordAfter = fs.existsSync(path.join(boxRoot, 'customer/web_password'))
    ? fs.readFileSync(path.join(boxRoot, 'customer/web_password'), 'utf8') : null;
  seen['otherSite' + label] = {
    answer, asked, refusals, framed, kept: config() === before, passwordKept: passwordAfter === passwordBefore,
  };
}

async function cable(page) {
  seen.noSignal = await waitText(page, '#st-picture', /no-signal/);
  await shot(page, 'status-no-signal');
  hdmi('plug', '1280x720@30');
  seen.live = await waitText(page, '#st-picture', /live picture, 1280\u00d7720 at \d+/);
  seen.rate = await waitText(page, '#st-rate', /Mbit\/s/);
  await shot(page, 'status-live');
  await page.setViewportSize({ width: 390, height: 844 });
  await shot(page, 'status-live-phone');
  seen.phoneFits = await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth);
  await page.setViewportSize({ width: 1280, height: 900 });
  hdmi('plug', '1920x1080@30');
  seen.resized = await waitText(page, '#st-picture', /1920\u00d71080/);
  hdmi('plug', '800x600@60');
  seen.unsupported = await waitText(page, '#st-picture', /unsupported/);
  seen.unsupportedSource = await text(page, '#st-source');
  await shot(page, 'status-unsupported');
  hdmi('plug', '1280x720@30');
  await waitText(page, '#st-picture', /live picture, 1280\u00d7720/);
  await cablePull(page);
  hdmi('unplug');
  seen.unplugged = await waitText(page, '#st-picture', /no-signal/);
}

// Values the box refuses, each in its field: the box's reason shows beside it, no
// setting request goes out and the file stays as it was.
const REFUSED = [
  ['#f-ip', 'ipv4_addr', '999.1.1.1'],
  ['#f-mac', 'ipv4_mac', '02:4B:45;4D=01:02'],
  ['#f-chn', 'stream_chn', '7 or 8'],
];

async function settings(page) {
  await page.waitForFunction(() => document.querySelector('#f-ip').value !== '');
  const address = await page.inputValue('#f-ip');
  const sent = [];
  const watch = (request) => { if (/info_select_idx=1(;|$)/.test(request.url())) sent.push(request.url()); };
  page.on('request', watch);
  const changes = [];
  const watchChanges = (request) => {
    if (/info_select_idx=(1|3)(;|$)/.test(request.url())) changes.push(request.method());
  };
  page.on('request', watchChanges);
  seen.refused = [];
  for (const [selector, name, value] of REFUSED) {
    const before = config();
    const good = await page.inputValue(selector);
    await page.fill(selector, value);
    await page.click('#network button[type=submit]');
    const reason = await waitText(page, '#r-' + name, /\S/);
    // What a screen reader speaks with the field: the reason it refers to.
    const described = await page.evaluate((s) => {
      const ids = (document.querySelector(s).getAttribute('aria-describedby') || '').split(/\s+/);
      return ids.map((id) => (document.getElementById(id) || {}).textContent || '').join(' ');
    }, selector);
    seen.refused.push({ value, reason, described, result: await text(page, '#network-result'), kept: config() === before });
    if (name === 'ipv4_addr') await shot(page, 'network-refused');
    await page.fill(selector, good);
  }
  page.off('request', watch);
  seen.refusedRequests = sent;

  seen.newAddress = address.replace(/\.\d+$/, '.50');
  await page.fill('#f-ip', seen.newAddress);
  await page.click('#network button[type=submit]');
  seen.networkResult = await waitText(page, '#network-result', /Saved|Not saved|Failed/);
  seen.networkFile = config();

  await page.fill('#f-res', '5');
  await page.click('#resolution button[type=submit]');
  seen.resolutionResult = await waitText(page, '#resolution-result', /Saved|Not saved|Failed/);
  seen.resolutionFile = config();
  page.off('request', watchChanges);
  seen.changeMethods = changes;

  // The streaming log opens as the box has it now.
  const [log] = await Promise.all([page.context().waitForEvent('page'), page.click('a.log >> nth=0')]);
  await log.waitForLoadState();
  seen.streamingLog = (await log.textContent('body')).slice(0, 300);
  seen.streamingLogBox = fs.readFileSync(path.join(boxRoot, 'customer/debug_log_0.txt'), 'utf8').slice(0, 300);
  await log.close();
}

// Uploads one package and waits for the page's verdict on it: what the result
// said the moment the package was sent (a verdict left from the package before is
// no verdict on this one), every text it took after that, and every value the
// progress bar took meanwhile.
async function install(page, file) {
  await page.setInputFiles('#f-file', file);
  await page.evaluate(() => {
    if (window.uploadWatch) window.uploadWatch();
    const bar = document.querySelector('#upgrade-bar');
    const result = document.querySelector('#upgrade-result');
    const form = document.querySelector('#upgrade');
    window.barValues = [];
    window.resultTexts = [];
    window.resultOnSend = null;
    const barWatch = new MutationObserver(() => window.barValues.push(bar.value));
    barWatch.observe(bar, { attributes: true });
    const resultWatch = new MutationObserver(() => window.resultTexts.push(result.textContent));
    resultWatch.observe(result, { childList: true, characterData: true, subtree: true });
    // Added after the page's own handler, so it runs after it.
    const sent = () => { window.resultOnSend = result.textContent; };
    form.addEventListener('submit', sent, { once: true });
    window.uploadWatch = () => {
      barWatch.disconnect();
      resultWatch.disconnect();
      form.removeEventListener('submit', sent);
    };
  });
  await page.click('#upgrade-send');
  seen.buttonDisabledDuringUpload = await page.isDisabled('#upgrade-send');
  const verdict = await page.waitForFunction(
    (p) => window.resultTexts.find((t) => new RegExp(p).test(t)),
    /Installed|failed|Failed|Not sent/.source, { timeout: 120000 });
  const result = await verdict.jsonValue();
  const [onSend, steps, values] = await page.evaluate(() => [window.resultOnSend, window.resultTexts, window.barValues]);
  return { result, onSend, steps, values: [...new Set(values)].sort((a, b) => a - b) };
}

// The box's Ethernet port runs at 100 Mbit/s: the browser sends no faster.
async function atTheBoxsLinkRate(page) {
  const devtools = await page.context().newCDPSession(page);
  await devtools.send('Network.enable');
  await devtools.send('Network.emulateNetworkConditions',
    { offline: false, latency: 0, downloadThroughput: 12.5e6, uploadThroughput: 12.5e6 });
}

async function upgrade(page) {
  await page.setInputFiles('#f-file', path.join(packages, 'my package;1.tar.gz'));
  const sent = [];
  const watch = (request) => { if (/info_select_idx=[67]/.test(request.url())) sent.push(request.url()); };
  page.on('request', watch);
  await page.click('#upgrade-send');
  seen.nameReason = await waitText(page, '#r-file', /\S/);
  seen.nameResult = await text(page, '#upgrade-result');
  page.off('request', watch);
  seen.nameRequests = sent;
  seen.nameProgressHidden = await page.isHidden('#upgrade-progress');
  seen.nameStored = fs.readdirSync(path.join(boxRoot, 'tmp')).filter((name) => name.includes('package'));

  // A package over the box's limit: refused before a byte is sent, with the limit.
  await page.setInputFiles('#f-file', path.join(packages, 'HDMI_V7.0.tar.gz'));
  const large = [];
  const watchLarge = (request) => { if (/info_select_idx=6/.test(request.url())) large.push(request.url()); };
  page.on('request', watchLarge);
  await page.click('#upgrade-send');
  seen.largeReason = await waitText(page, '#r-file', /\S/);
  seen.largeDescribed = await page.evaluate(() => document.getElementById(
    document.querySelector('#f-file').getAttribute('aria-describedby')).textContent);
  seen.largeResult = await text(page, '#upgrade-result');
  page.off('request', watchLarge);
  seen.largeRequests = large;
  seen.largeProgressHidden = await page.isHidden('#upgrade-progress');
  await shot(page, 'upgrade-too-large');

  const corrupt = await install(page, path.join(packages, 'corrupt_package.tar.gz'));
  seen.corrupt = corrupt.result;
  seen.corruptOnSend = corrupt.onSend;
  seen.corruptSteps = corrupt.steps;
  await shot(page, 'upgrade-failed');

  const good = await install(page, path.join(packages, 'HDMI_V2.5.tar.gz'));
  seen.installed = good.result;
  seen.installOnSend = good.onSend;
  seen.installSteps = good.steps;
  seen.progress = good.values;
  seen.bytes = await text(page, '#upgrade-bytes');
  seen.installLog = await text(page, '#upgrade-log');
  seen.rebootOffered = await page.isVisible('#reboot-after-upgrade');
  seen.version = await waitText(page, '#st-version', /V2\.5/);
  await shot(page, 'upgrade-installed');
  // The reboot it offers keeps the new version.
  const reboot = await rebootFromPage(page, '#reboot-after-upgrade');
  seen.upgradeBack = reboot.back;
  seen.upgradeBoots = reboot.boots;
  seen.upgradeUrl = page.url();
  seen.versionAfterBoot = await waitText(page, '#st-version', /V2\.5/);
  seen.versionInFile = JSON.parse(config()).version;
}

async function access(browser, page) {
  await page.fill('#f-pw', 's3cret:x');
  await page.fill('#f-pw2', 's3cret:x');
  await page.click('#access button[type=submit]');
  seen.passwordSet = await waitText(page, '#access-result', /set|Failed/);
  // Without the password the box answers no more: a client that has none gets
  // HTTP 401 with the challenge, and the page that set it says so.
  const here = new URL(page.url()).origin + '/';
  const stranger = await browser.newContext();
  let refused = null;
  for (const started = Date.now(); Date.now() - started < WAIT_MS; await sleep(500)) {
    const response = await stranger.request.get(here + 'cgi-bin/webconf.cgi?info_select_idx=0', { timeout: WAIT_MS });
    refused = response.status() + ' ' + (response.headers()['www-authenticate'] || '');
    if (response.status() === 401) break;
  }
  seen.lockedOut = refused;
  await stranger.close();
  seen.lockedOutPage = await waitText(page, '#st-updated', /password/, WAIT_MS);
  await shot(page, 'access-locked');
  // Players open the stream's description without the password.
  seen.sdpWithPassword = execFileSync('timeout', ['30', 'ffprobe', '-v', 'error', '-protocol_whitelist',
    'http,tcp,udp,rtp', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', here + 'main_stream.sdp'],
  { encoding: 'utf8' }).trim();
  const context = await browser.newContext({ httpCredentials: { username: 'admin', password: 's3cret:x' } });
  const signedIn = await context.newPage();
  await signedIn.goto(here, { timeout: WAIT_MS });
  seen.signedIn = await waitText(signedIn, '#access-state', /password is set/);
  await shot(signedIn, 'access-set');
  // The installer, signed in, opens another site's page: the browser sends the
  // box's password with every request to the box, as it does once signed in.
  const cached = await browser.newContext({
    extraHTTPHeaders: { Authorization: 'Basic ' + Buffer.from('admin:s3cret:x').toString('base64') },
  });
  await otherSite(cached, 'WithPassword', here);
  await cached.close();
  answerDialogs(signedIn);
  await signedIn.click('#password-off');
  seen.passwordRemoved = await waitText(signedIn, '#access-result', /removed|Failed/);
  await context.close();
  seen.openAgain = await waitText(page, '#access-state', /No web password/, WAIT_MS);
}

async function device(page) {
  await page.click('#reset');
  seen.resetResult = await waitText(page, '#device-result', /restored|Failed/);
  seen.resetFile = config();
  // A save now would bring the old settings back: the page asks first, and a "no"
  // sends nothing.
  const asked = seen.dialogs.length;
  confirming = false;
  await page.click('#resolution button[type=submit]');
  for (const started = Date.now(); seen.dialogs.length === asked && Date.now() - started < WAIT_MS;) await sleep(50);
  confirming = true;
  seen.saveAfterRestore = seen.dialogs.slice(asked).join(' | ');
  seen.resetFileKept = config() === seen.resetFile;
  const reboot = await rebootFromPage(page, '#reboot', 'device-rebooting');
  seen.rebooting = reboot.rebooting;
  seen.back = reboot.back;
  seen.bootsAfter = reboot.boots;
  await page.waitForFunction(() => document.querySelector('#f-ip').value !== '');
  seen.addressAfterBoot = await page.inputValue('#f-ip');
  seen.urlAfterBoot = page.url();
  await shot(page, 'device-back');
  seen.bootedHidden = await page.$eval('#st-booted', (e) => e.hidden);
  // A last reboot at the same address, so the page is not loaded again: it goes on
  // refreshing after it, and follows the cable. Before it an address the box
  // cannot use is put in the stored file by hand: the box comes up with the
  // factory network settings (the same address here) and the page says so.
  fs.writeFileSync(path.join(boxRoot, 'customer/device_config.ini'),
    config().replace(/"ip":"[^"]*"/, '"ip":"10.77.4.300"'));
  const last = await rebootFromPage(page, '#reboot');
  seen.lastBack = last.back;
  seen.lastBoots = last.boots;
  seen.bootedWith = await waitText(page, '#st-booted', /booted with/);
  seen.bootedShown = await page.$eval('#st-booted', (e) => !e.hidden);
  await shot(page, 'booted-with-factory-network');
  hdmi('plug', '1280x720@30');
  seen.liveAfterReboot = await waitText(page, '#st-picture', /^live picture/, 60000);
}

async function main() {
  fs.mkdirSync(shots, { recursive: true });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'], timeout: WAIT_MS });
  let page;
  try {
    const installer = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    page = await installer.newPage();
    page.setDefaultTimeout(WAIT_MS);
    answerDialogs(page);
    await atTheBoxsLinkRate(page);
    await page.goto(url, { timeout: WAIT_MS });
    for (const step of [cable, settings]) await step(page);
    // With no password, from the installer's own browser.
    await otherSite(page.context(), 'NoPassword', page.url());
    await upgrade(page);
    await access(browser, page);
    await device(page);
  } catch (error) {
    seen.error = error.message.split('\n')[0];
    if (page) await shot(page, 'failure').catch(() => {});
  } finally {
    await browser.close();
  }
  console.log(JSON.stringify(seen));
}

main();
