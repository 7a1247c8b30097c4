// Times fresh GET /void requests on a thread of its own: the thread that
// starts it may be too busy sending request bodies to read an answer at
// once. Posts back [{ status, ms }] for workerData { port, samples, gapMs }.
import { parentPort, workerData } from 'node:worker_threads';

import { freshRequest, getVoid, sleep } from './clients.mjs';

const { port, samples, gapMs } = workerData;
const answers = [];
for (let i = 0; i < samples; i++) {
  const { status, ms } = await freshRequest(port, getVoid(port));
  answers.push({ status, ms });
  await sleep(gapMs);
}
parentPort.postMessage(answers);
