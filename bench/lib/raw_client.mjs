// A lean HTTP/1.1 client for timed requests: one kept-alive socket, the
// request written as one buffer, the answer read by its Content-Length or
// its chunks with no general parser. Node's http module spends 0.1-0.4 ms
// of its own on every answer (more on a large one), which a request the
// program answers in a millisecond or two should not be charged with.
//
//   const conn = await rawConnection(port);
//   const res = await conn.request('POST', '/invoice', body);  // { status, headers, body }
//   conn.close();
import net from 'node:net';

const HEAD_END = Buffer.from('\r\n\r\n');

export function rawConnection(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.setNoDelay(true);
    socket.once('error', reject);
    socket.once('connect', () => {
      socket.off('error', reject);
      resolve(wrap(socket));
    });
  });
}

function parseHead(text) {
  const lines = text.split('\r\n');
  const headers = {};
  for (const line of lines.slice(1)) {
    const colon = line.indexOf(':');
    headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  return { status: Number(lines[0].split(' ')[1]), headers };
}

function wrap(socket) {
  let pending = null;  // { resolve, reject }
  let buffered = Buffer.alloc(0);
  let answer = null;   // { status, headers } of the answer being read
  let parts = [];
  let state = 'head';  // head | body | size | chunk | crlf | trailer
  let left = 0;        // bytes still due in the body or the chunk

  const fail = (err) => {
    pending?.reject(err);
    pending = null;
  };
  const finish = () => {
    const done = pending;
    const res = { ...answer, body: Buffer.concat(parts) };
    pending = null;
    answer = null;
    parts = [];
    state = 'head';
    done?.resolve(res);
  };
  // Takes what `left` still asks for from the buffer; true when it is all in.
  const take = () => {
    const n = Math.min(left, buffered.length);
    if (n > 0) parts.push(buffered.subarray(0, n));
    buffered = buffered.subarray(n);
    left -= n;
    return left === 0;
  };
  const line = () => {
    const end = buffered.indexOf('\r\n');
    if (end < 0) return null;
    const text = buffered.subarray(0, end).toString('latin1');
    buffered = buffered.subarray(end + 2);
    return text;
  };

  const pump = () => {
    for (;;) {
      if (state === 'head') {
        const end = buffered.indexOf(HEAD_END);
        if (end < 0) return;
        answer = parseHead(buffered.subarray(0, end).toString('latin1'));
        buffered = buffered.subarray(end + HEAD_END.length);
        if (answer.headers['transfer-encoding'] === 'chunked') {
          state = 'size';
        } else if (answer.headers['content-length'] !== undefined) {
          left = Number(answer.headers['content-length']);
          state = 'body';
        } else {
          fail(new Error(`an answer with neither Content-Length nor chunks (${answer.status})`));
          return;
        }
      } else if (state === 'body') {
        if (!take()) return;
        finish();
      } else if (state === 'size') {
        const text = line();
        if (text === null) return;
        left = parseInt(text, 16);
        state = left === 0 ? 'trailer' : 'chunk';
      } else if (state === 'chunk') {
        if (!take()) return;
        state = 'crlf';
      } else if (state === 'crlf') {
        if (buffered.length < 2) return;
        buffered = buffered.subarray(2);
        state = 'size';
      } else {
        const text = line();
        if (text === null) return;
        if (text === '') finish();
      }
    }
  };

  socket.on('error', fail);
  socket.on('close', () => fail(new Error('the connection closed')));
  socket.on('data', (chunk) => {
    buffered = buffered.length ? Buffer.concat([buffered, chunk]) : chunk;
    pump();
  });

  return {
    request(method, path, body) {
      if (pending) throw new Error('one request at a time');
      const payload = body ?? '';
      const text = `${method} ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n` +
        (body === undefined ? '' : `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${Buffer.byteLength(payload)}\r\n`) +
        `\r\n${payload}`;
      return new Promise((resolve, reject) => {
        pending = { resolve, reject };
        socket.write(text);
      });
    },
    close() {
      socket.destroy();
    },
  };
}
