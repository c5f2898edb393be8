// Opens the meter's HTML reports in headless Chromium, with every request
// but the report itself blocked, and checks what a reader would see: no
// text over another text, every plot with both axes titled and ticked,
// every figure equal to the JSON export's of the same run, nothing fetched;
// and in print, a page per recording with no plot or table cut.
//
// node check_report.js MODULES_DIR CHROMIUM MANIFEST.json
// MANIFEST: [{"report", "json", "files", "comparison", "plots": {kind: least},
//             "messages": [text the page must show]}]
// Prints one line per problem and exits 1 when there is any.
'use strict';

const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');

const [modulesDir, chromium, manifestPath] = process.argv.slice(2);
const puppeteer = require(path.join(modulesDir, 'puppeteer-core'));

// A hung browser must not hang the suite.
const kTimeoutMs = 240000;
setTimeout(() => {
  console.log('timed out after ' + kTimeoutMs / 1000 + ' s');
  process.exit(2);
}, kTimeoutMs).unref();

// Runs in the page: everything the checks need, as plain data.
function readPage() {
  const problems = [];
  // Rounding of sub-pixel positions aside, two boxes that share area overlap.
  const kTolerance = 0.5;
  const overlap = (a, b) =>
    a.left < b.right - kTolerance && b.left < a.right - kTolerance &&
    a.top < b.bottom - kTolerance && b.top < a.bottom - kTolerance;
  let texts = 0;
  const plots = [...document.querySelectorAll('svg.plot')];
  for (const [index, svg] of plots.entries()) {
    const name = (svg.closest('figure')?.dataset.plot ?? 'plot') + ' #' + index;
    const frame = svg.getBoundingClientRect();
    const labels = [...svg.querySelectorAll('text')]
      .map(text => ({ text: text.textContent, box: text.getBoundingClientRect() }))
      .filter(label => label.box.width > 0);
    texts += labels.length;
    for (let i = 0; i < labels.length; ++i) {
      const { text, box } = labels[i];
      if (box.left < frame.left - kTolerance || box.right > frame.right + kTolerance ||
          box.top < frame.top - kTolerance || box.bottom > frame.bottom + kTolerance) {
        problems.push(`${name}: "${text}" is cut off at the plot's edge`);
      }
      for (let j = i + 1; j < labels.length; ++j) {
        if (overlap(box, labels[j].box)) {
          problems.push(`${name}: "${text}" overlaps "${labels[j].text}"`);
        }
      }
    }
    for (const axis of ['x', 'y']) {
      const group = svg.querySelector(`g.axis.${axis}`);
      const title = group?.querySelector('text.axis-title')?.textContent ?? '';
      const ticks = group ? group.querySelectorAll('text.tick').length : 0;
      if (!/\(.+\)/.test(title)) {
        problems.push(`${name}: the ${axis} axis has no title with its unit ("${title}")`);
      }
      if (ticks < 2) {
        problems.push(`${name}: the ${axis} axis has ${ticks} labelled ticks`);
      }
    }
    for (const group of svg.querySelectorAll('g.columns')) {
      const columns = Number(group.dataset.columns);
      const bars = group.querySelectorAll('rect');
      if (!(columns <= frame.width) || bars.length > columns) {
        problems.push(`${name}: ${bars.length} bars in ${columns} columns, ${frame.width} px wide`);
      }
      for (const bar of bars) {
        if (!bar.querySelector('title')?.textContent) {
          problems.push(`${name}: a column without its value on hover`);
          break;
        }
      }
    }
  }
  const figures = [...document.querySelectorAll('[data-key]')].map(cell => {
    const place = cell.closest('[data-segment]');
    return {
      key: cell.dataset.key, value: cell.dataset.value, text: cell.textContent,
      path: place?.dataset.path, channel: Number(place?.dataset.channel),
      segment: Number(place?.dataset.segment)
    };
  });
  const plotKinds = {};
  for (const figure of document.querySelectorAll('figure[data-plot]')) {
    plotKinds[figure.dataset.plot] = (plotKinds[figure.dataset.plot] ?? 0) + 1;
  }
  return {
    problems, texts, plots: plots.length, figures, plotKinds,
    recordings: document.querySelectorAll('section.recording').length,
    figureTables: document.querySelectorAll('table.figures').length,
    comparison: document.querySelector('table.comparison') !== null,
    bodyText: document.body.innerText
  };
}

function compareWithJson(page, json, problems) {
  const segmentOf = figure => json.files.find(file => file.path === figure.path)
    ?.channels.find(channel => channel.channel === figure.channel)
    ?.segments[figure.segment];
  for (const figure of page.figures) {
    const segment = segmentOf(figure);
    const where = `${figure.path} channel ${figure.channel} segment ${figure.segment + 1}`;
    if (!segment) {
      problems.push(`${where}: in the page, not in the JSON`);
    } else if (Number(figure.value) !== segment[figure.key]) {
      problems.push(`${where}: ${figure.key} is ${figure.value} ("${figure.text}") in the page, ` +
                    `${segment[figure.key]} in the JSON`);
    }
  }
  // Every segment of the JSON has its table, and its data-sheet figure shown.
  let segments = 0;
  for (const file of json.files) {
    for (const channel of file.channels) {
      channel.segments.forEach((segment, index) => {
        ++segments;
        const shown = page.figures.some(figure =>
          figure.path === file.path && figure.channel === channel.channel &&
          figure.segment === index && figure.key === 'weighted_peak_2sigma_percent');
        if (!shown) {
          problems.push(`${file.path} channel ${channel.channel} segment ${index + 1}: ` +
                        'its weighted figure is not in the page');
        }
      });
    }
  }
  if (page.figureTables !== segments) {
    problems.push(`${page.figureTables} figure tables for the JSON's ${segments} segments`);
  }
}

async function checkReport(browser, entry) {
  const problems = [];
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  const url = pathToFileURL(entry.report).href;
  await page.setRequestInterception(true);
  page.on('request', request => {
    if (request.url() === url) {
      request.continue();
    } else {
      problems.push(`fetched ${request.url()}`);
      request.abort();
    }
  });
  page.on('pageerror', error => problems.push(`page error: ${error.message}`));
  page.on('console', message => {
    // A blocked fetch the policy stopped shows up here.
    if (message.type() === 'error') {
      problems.push(`console: ${message.text()}`);
    }
  });
  await page.goto(url, { waitUntil: 'load' });
  const seen = await page.evaluate(readPage);
  // Printed, each recording starts a page and no plot or table is cut.
  await page.emulateMediaType('print');
  problems.push(...await page.evaluate(() => {
    const uncut = [];
    for (const section of document.querySelectorAll('section.recording')) {
      if (getComputedStyle(section).breakBefore !== 'page') {
        uncut.push(`printed, ${section.id} does not start a page`);
      }
    }
    for (const block of document.querySelectorAll('figure.plot, table.figures')) {
      if (getComputedStyle(block).breakInside !== 'avoid') {
        uncut.push(`printed, a ${block.dataset.plot ?? 'figures table'} may be cut across pages`);
      }
    }
    return uncut;
  }));
  await page.close();
  problems.push(...seen.problems);
  compareWithJson(seen, JSON.parse(fs.readFileSync(entry.json, 'utf8')), problems);
  if (seen.recordings !== entry.files) {
    problems.push(`${seen.recordings} recordings shown of the ${entry.files} given`);
  }
  if (seen.comparison !== entry.comparison) {
    problems.push(`the side-by-side table is ${seen.comparison ? '' : 'not '}there`);
  }
  for (const [kind, least] of Object.entries(entry.plots ?? {})) {
    if ((seen.plotKinds[kind] ?? 0) < least) {
      problems.push(`${seen.plotKinds[kind] ?? 0} ${kind} plots, fewer than ${least}`);
    }
  }
  for (const message of entry.messages ?? []) {
    if (!seen.bodyText.includes(message)) {
      problems.push(`the page does not say "${message}"`);
    }
  }
  const name = path.basename(entry.report);
  console.log(`${name}: ${seen.plots} plots, ${seen.texts} texts, ${seen.figures.length} ` +
              `figures compared, ${problems.length} problems`);
  return problems.map(problem => `${name}: ${problem}`);
}

(async () => {
  const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));
  // --no-sandbox: CI runs as root, where Chromium's sandbox will not start.
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking']
  });
  const problems = [];
  try {
    for (const entry of manifest) {
      problems.push(...await checkReport(browser, entry));
    }
  } finally {
    await browser.close();
  }
  for (const problem of problems) {
    console.log(problem);
  }
  process.exit(problems.length === 0 ? 0 : 1);
})().catch(error => {
  console.log(`cannot check the reports: ${error.stack}`);
  process.exit(1);
});
