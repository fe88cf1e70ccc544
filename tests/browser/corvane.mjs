// Starts the corvane binary on a free loopback port with a temporary application folder
// and opens headless Chromium on it.
import { spawn } from 'node:child_process';
import { mkdtempSync, symlinkSync, copyFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const binary = process.env.CORVANE_BINARY;
const sourceDir = process.env.CORVANE_SOURCE_DIR;

function run(args, folder) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [...args, '--config', join(folder, 'corvane.ini')], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`corvane ${args[0]} exited ${code}: ${out}`))));
  });
}

// The report tasks run only where a test asks for them (ini '[Jobs]...'), so that the other
// tests see the archive as the demonstration data made it.
export async function startCorvane({ demo = null, ini = '[Jobs]\nEnabled = false\n' } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'corvane-browser-'));
  symlinkSync(join(sourceDir, 'Resources'), join(folder, 'Resources'));
  copyFileSync(join(sourceDir, 'EULA.TXT'), join(folder, 'EULA.TXT'));
  writeFileSync(join(folder, 'corvane.ini'),
    `[Web]\nListen = 127.0.0.1:0\nAppFolder = ${folder}\nThreads = 8\n[SQL Server]\nDatabase = ${join(folder, 'corvane.db')}\n${ini}`);
  let demoOutput = '';
  if (demo) demoOutput = await run(['demo-data', ...demo], folder);
  const server = spawn(binary, ['serve', '--config', join(folder, 'corvane.ini')], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/127\.0\.0\.1:(\d+)/);
      if (m) resolve(Number(m[1]));
    });
    server.on('exit', (code) => reject(new Error(`corvane serve exited ${code}: ${out}`)));
  });
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  return {
    base: `http://127.0.0.1:${port}/`,
    folder,
    browser,
    demoOutput,
    async stop() {
      await browser.close();
      server.kill('SIGTERM');
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

// A sign-on name and password of the given kind from what demo-data printed:
// "  name  password  kind".
export function demoUser(demoOutput, kind) {
  for (const line of demoOutput.split('\n')) {
    const [name, password, ...rest] = line.trim().split(/\s+/);
    if (rest.join(' ') === kind) return { name, password };
  }
  throw new Error(`no ${kind} in the demonstration data:\n${demoOutput}`);
}

export async function signOn(page, base, user) {
  await page.goto(base + 'corvane?WCI=Logon');
  await page.fill('input[name="LoginName"]', user.name);
  await page.fill('input[name="Password"]', user.password);
  await Promise.all([page.waitForURL(/WCI=Home/), page.click('input[name="btnLogon"]')]);
}

// The console and page errors of a page, gathered for a test to check at its end.
export function collectErrors(page) {
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(error.message));
  return errors;
}

// A new report task of the class with the first job server of the list, on its (empty)
// schedule list.
export async function addTaskWithJobServer(page, base, classId, name) {
  await page.goto(`${base}corvane?WCI=ReportTaskAdd&WCE=${classId}`);
  await page.fill('input[name="CommonName"]', name);
  await Promise.all([page.waitForURL(/WCI=ReportTaskEditJobServer/), page.click('input[name="btnApply"]')]);
  await page.selectOption('select[name="TargetJobServerID"]', { index: 1 });
  await Promise.all([page.waitForURL(/WCI=ReportTaskSchedule&/), page.click('input[name="btnApply"]')]);
}

// A new report task of the class, taken through its job server, schedules and the Template
// page (its first template file applied, rather than the standard definition listed before
// the files) to the Sections page; gives the task's event name.
export async function addTaskWithTemplate(page, base, classId, name) {
  await page.goto(`${base}corvane?WCI=ReportTaskAdd&WCE=${classId}`);
  await page.fill('input[name="CommonName"]', name);
  await Promise.all([page.waitForURL(/WCI=ReportTaskEditJobServer/), page.click('input[name="btnApply"]')]);
  await Promise.all([page.waitForURL(/WCI=ReportTaskSchedule&/), page.click('input[name="btnApply"]')]);
  await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsTemplate/), page.click('input[name="btnApply"]')]);
  const event = new URL(page.url()).searchParams.get('WCE');
  const files = await page.$$eval('select[name="TemplateID"] option', (o) => o.map((x) => x.value).filter((v) => v.endsWith('.rpt')));
  if (files.length > 0) await page.selectOption('select[name="TemplateID"]', files[0]);
  await Promise.all([page.waitForURL(/WCI=ReportTaskEditSettingsSections/), page.click('input[name="btnApply"]')]);
  return event;
}
