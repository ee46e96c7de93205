// @ts-check
// The simulated member's phone for a call-back: picks up with the fake
// microphone, answers the attorney's offer, plays the attorney's voice and
// tells the stand-in every second how much of it arrived. The stand-in opens
// this page in its headless browser with the line's address, the call's SID
// and the call's key in the fragment
// (#voice=ws://127.0.0.1:PORT/voice/member&callSid=CA…&key=…).

const STATS_EVERY_MS = 1000;

/** What a test or a person debugging can read from outside. */
const phone = { connected: false, answered: false, bytesReceived: 0, ended: false, error: '' };
/** @type {any} */ (window).__voice = phone;

const statusEl = /** @type {HTMLElement} */ (document.getElementById('status'));
const callEl = /** @type {HTMLElement} */ (document.getElementById('call'));
const bytesEl = /** @type {HTMLElement} */ (document.getElementById('bytes'));
const remoteAudio = /** @type {HTMLAudioElement} */ (document.getElementById('remote'));

/** @param {string} text */
function show(text) {
  statusEl.textContent = text;
}

/** Only loopback addresses: the call's audio must never leave the machine. @param {string | undefined} line */
function isLoopback(line) {
  const addr = String(line ?? '').replace(/^a=/, '').split(' ')[4] ?? '';
  return addr === '127.0.0.1' || addr === '::1';
}

/** The SDP without candidates on other addresses. @param {string} sdp */
function loopbackSdp(sdp) {
  return sdp.split(/(?<=\n)/).filter((l) => !l.startsWith('a=candidate:') || isLoopback(l.trimEnd())).join('');
}

/** The line's address, only when it is a ws: URL on this machine. @param {string | null} voice */
function lineUrl(voice) {
  try {
    const u = new URL(voice ?? '');
    return u.protocol === 'ws:' && ['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname) ? u : null;
  } catch {
    return null;
  }
}

const params = new URLSearchParams(location.hash.slice(1));
const line = lineUrl(params.get('voice'));
const callSid = params.get('callSid') ?? '';
const key = params.get('key') ?? '';
callEl.textContent = callSid;

/** @type {WebSocket | null} */
let ws = null;
/** @type {MediaStream | null} */
let media = null;
/** @type {RTCPeerConnection | null} */
let pc = null;
/** Offer and candidates handled one after the other: a candidate waits for its offer. */
let chain = Promise.resolve();
/** @type {ReturnType<typeof setInterval> | undefined} */
let stats;

/** @param {Record<string, unknown>} frame */
function send(frame) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(frame));
}

/** @param {() => Promise<unknown>} step */
function queue(step) {
  chain = chain.then(step).catch((e) => { phone.error = String(e); });
}

function connection() {
  if (pc) return pc;
  const conn = new RTCPeerConnection({ iceServers: [] });
  for (const track of media?.getAudioTracks() ?? []) conn.addTrack(track, /** @type {MediaStream} */ (media));
  conn.onicecandidate = (e) => {
    if (e.candidate && isLoopback(e.candidate.candidate)) {
      const { candidate, sdpMid, sdpMLineIndex } = e.candidate;
      send({ type: 'candidate', candidate: { candidate, sdpMid, sdpMLineIndex } });
    }
  };
  conn.ontrack = (e) => {
    const stream = e.streams[0] ?? new MediaStream([e.track]);
    if (remoteAudio.srcObject !== stream) remoteAudio.srcObject = stream;
    remoteAudio.play().catch(() => {});
  };
  conn.onconnectionstatechange = () => show(`On the call (${conn.connectionState})`);
  pc = conn;
  return conn;
}

async function report() {
  if (!pc) return;
  let n = 0;
  (await pc.getStats()).forEach((r) => { if (r.type === 'inbound-rtp' && r.kind === 'audio') n += r.bytesReceived ?? 0; });
  phone.bytesReceived = Math.max(phone.bytesReceived, n);
  bytesEl.textContent = `${phone.bytesReceived} bytes`;
  send({ type: 'stats', bytesReceived: phone.bytesReceived });
}

/** @param {Record<string, any>} f */
function onFrame(f) {
  switch (f.type) {
    case 'offer':
      return queue(async () => {
        const conn = connection();
        await conn.setRemoteDescription({ type: 'offer', sdp: loopbackSdp(String(f.sdp)) });
        await conn.setLocalDescription(await conn.createAnswer());
        send({ type: 'answer', sdp: loopbackSdp(conn.localDescription?.sdp ?? '') });
        phone.answered = true;
      });
    case 'candidate':
      if (!f.candidate || !isLoopback(f.candidate.candidate)) return;
      return queue(() => connection().addIceCandidate(f.candidate));
    case 'bye':
      return hangUp('The attorney hung up');
    default:
      // ping: nothing to do
  }
}

/** @param {string} why */
function hangUp(why) {
  if (phone.ended) return;
  phone.ended = true;
  clearInterval(stats);
  pc?.close();
  pc = null;
  for (const t of media?.getTracks() ?? []) t.stop();
  show(`Call ended: ${why}`);
}

async function main() {
  if (!line || !callSid || !key) {
    phone.error = 'the page needs #voice=ws://127.0.0.1:PORT/voice/member&callSid=…&key=…';
    show(phone.error);
    return;
  }
  try {
    media = await navigator.mediaDevices.getUserMedia({ audio: true });
  } catch (e) {
    // the member still picks up, it just says nothing
    phone.error = `no microphone: ${e}`;
  }
  line.search = new URLSearchParams({ callSid, key }).toString();
  const socket = new WebSocket(line.href);
  ws = socket;
  socket.onopen = () => {
    phone.connected = true;
    show('Picked up, waiting for the attorney');
    stats = setInterval(() => { report().catch((e) => { phone.error = String(e); }); }, STATS_EVERY_MS);
  };
  socket.onmessage = (e) => {
    try {
      onFrame(JSON.parse(String(e.data)));
    } catch (err) {
      phone.error = String(err);
    }
  };
  socket.onclose = () => {
    phone.connected = false;
    hangUp('the line closed');
  };
}

main();
