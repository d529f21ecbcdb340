// The box's page in Chromium, used as an installer would, against a booted box:
// it follows the HDMI cable in the status view, shows a bad value refused with the
// box's reason and stores nothing, stores an address and a resolution code,
// refuses a package name before sending a byte, uploads and installs packages with
// a progress bar and reboots into the new version (following the box to its new
// address), sets and removes the web password, restores the defaults and reboots,
// then sees the page come back. It saves a screenshot of each screen and prints
// what it saw as one JSON line for the test to judge.
//
//   node page_test.js URL BOX_ROOT HDMI_SOURCE SHOTS_DIR PACKAGES_DIR
'use strict';

const { chromium } = require('playwright-core');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');

const WAIT_MS = 30000;
const [url, boxRoot, hdmiSource, shots, packages] = process.argv.slice(2);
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
  seen.refused = [];
  for (const [selector, name, value] of REFUSED) {
    const before = config();
    const good = await page.inputValue(selector);
    await page.fill(selector, value);
    await page.click('#network button[type=submit]');
    const reason = await waitText(page, '#r-' + name, /\S/);
    seen.refused.push({ value, reason, result: await text(page, '#network-result'), kept: config() === before });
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
  const context = await browser.newContext({ httpCredentials: { username: 'admin', password: 's3cret:x' } });
  const signedIn = await context.newPage();
  await signedIn.goto(here, { timeout: WAIT_MS });
  seen.signedIn = await waitText(signedIn, '#access-state', /password is set/);
  await shot(signedIn, 'access-set');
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
}

async function main() {
  fs.mkdirSync(shots, { recursive: true });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'], timeout: WAIT_MS });
  let page;
  try {
    page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(WAIT_MS);
    answerDialogs(page);
    await atTheBoxsLinkRate(page);
    await page.goto(url, { timeout: WAIT_MS });
    for (const step of [cable, settings, upgrade]) await step(page);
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
