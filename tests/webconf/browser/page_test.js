// Loads the box's page in Chromium, reads what it shows, stores a resolution
// through its form and prints, as one JSON line, what the page showed and said.
//
//   node page_test.js URL RESOLUTION
'use strict';

const { chromium } = require('playwright-core');

const WAIT_MS = 15000;

async function main() {
  const [url, resolution] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox'],
    timeout: 30000,
  });
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.goto(url, { timeout: WAIT_MS });
    await page.waitForFunction(() => document.getElementById('version').textContent !== '-'
      && document.getElementById('res').value !== ''
      && document.querySelector('#network [name=ipv4_addr]').value !== '');
    const shown = {
      version: await page.textContent('#version'),
      resolution: await page.inputValue('#res'),
      ip: await page.inputValue('#network [name=ipv4_addr]'),
    };
    await page.fill('#res', resolution);
    await page.click('#resolution button');
    await page.waitForFunction(() => /^Resolution /.test(document.getElementById('status').textContent));
    shown.status = await page.textContent('#status');
    console.log(JSON.stringify(shown));
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
