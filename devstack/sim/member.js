// @ts-check
// The simulated member: joins the call's video room with the fake camera and
// microphone, answers the attorney's offers, shows the attorney's video and
// "speaks" a Spanish caption every 4 s. The stand-in opens this page in its
// headless browser with the room address and the member's room token in the
// fragment (#room=ws://127.0.0.1:PORT/rtc/ROOM&token=JWT&call=ID).

const PHRASES = [
  'Hola, necesito ayuda por favor',
  'El agente me pidió la licencia',
  'No tengo mi licencia en el coche',
  'Sí, el agente está aquí',
  'Gracias por su ayuda',
];
const CAPTION_EVERY_MS = 4000;
const RETRY_MS = 1000;
/** Close codes after which coming back is pointless: refused, replaced by a newer tab. */
const FINAL_CLOSES = new Set([4401, 4409]);

/** What a test or a person debugging can read from outside. */
const member = { joined: false, remoteFrames: 0, peerId: '', streamId: '', left: false, error: '' };
/** @type {any} */ (window).__member = member;

const statusEl = /** @type {HTMLElement} */ (document.getElementById('status'));
const captionEl = /** @type {HTMLElement} */ (document.getElementById('caption'));
const remoteVideo = /** @type {HTMLVideoElement} */ (document.getElementById('remote'));
const localVideo = /** @type {HTMLVideoElement} */ (document.getElementById('local'));

/** @param {string} text */
function show(text) {
  statusEl.textContent = text;
}

/** Only loopback addresses: media must never leave the machine. @param {string | undefined} candidate */
function isLoopback(candidate) {
  const addr = String(candidate ?? '').split(' ')[4] ?? '';
  return addr === '127.0.0.1' || addr === '::1';
}

/** The room address, only when it is a ws: URL on this machine. @param {string | null} room */
function roomUrl(room) {
  try {
    const u = new URL(room ?? '');
    return u.protocol === 'ws:' && ['127.0.0.1', 'localhost', '[::1]'].includes(u.hostname) ? u.href : null;
  } catch {
    return null;
  }
}

const params = new URLSearchParams(location.hash.slice(1));
const room = roomUrl(params.get('room'));
const token = params.get('token') ?? '';
member.peerId = crypto.randomUUID();

/** @type {WebSocket | null} */
let ws = null;
/** @type {MediaStream | null} */
let media = null;
/** @type {Map<string, {pc: RTCPeerConnection, chain: Promise<unknown>}>} attorney peerId -> connection */
const peers = new Map();
let turn = 0;
/** @type {ReturnType<typeof setInterval> | undefined} */
let captions;

/** @param {Record<string, unknown>} frame */
function send(frame) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(frame));
}

/** @param {string} text @param {string} lang */
function say(text, lang) {
  send({ type: 'signal', signalType: 'asr', data: JSON.stringify({ text, streamId: member.streamId, lang }) });
  captionEl.textContent = `Said: ${text}`;
}

/** @param {string} from */
function connectionTo(from) {
  const known = peers.get(from);
  if (known && known.pc.connectionState !== 'closed' && known.pc.connectionState !== 'failed') return known;
  known?.pc.close();
  const pc = new RTCPeerConnection({ iceServers: [] });
  for (const track of media?.getTracks() ?? []) pc.addTrack(track, /** @type {MediaStream} */ (media));
  pc.onicecandidate = (e) => {
    if (e.candidate && isLoopback(e.candidate.candidate)) {
      const { candidate, sdpMid, sdpMLineIndex } = e.candidate;
      send({ type: 'candidate', to: from, candidate: { candidate, sdpMid, sdpMLineIndex } });
    }
  };
  pc.ontrack = (e) => {
    const stream = e.streams[0] ?? new MediaStream([e.track]);
    if (remoteVideo.srcObject !== stream) remoteVideo.srcObject = stream;
  };
  pc.onconnectionstatechange = () => show(`In the call (${pc.connectionState})`);
  const entry = { pc, chain: Promise.resolve() };
  peers.set(from, entry);
  return entry;
}

/** Runs the steps of one connection in order: a candidate must wait for the offer before it. @param {string} from @param {(pc: RTCPeerConnection) => Promise<unknown>} step */
function queue(from, step) {
  const entry = connectionTo(from);
  entry.chain = entry.chain.then(() => step(entry.pc)).catch((e) => { member.error = String(e); });
}

/** Decoded video frames of connections already closed. */
let closedFrames = 0;
/** @type {Map<string, number>} peerId -> frames decoded so far */
const decoded = new Map();

async function countFrames() {
  for (const [id, { pc }] of peers) {
    let n = 0;
    (await pc.getStats()).forEach((r) => { if (r.type === 'inbound-rtp' && r.kind === 'video') n += r.framesDecoded ?? 0; });
    if (peers.get(id)?.pc === pc) decoded.set(id, n);
  }
  member.remoteFrames = closedFrames + [...decoded.values()].reduce((a, b) => a + b, 0);
}

/** @param {string} peerId */
function drop(peerId) {
  closedFrames += decoded.get(peerId) ?? 0;
  decoded.delete(peerId);
  peers.get(peerId)?.pc.close();
  peers.delete(peerId);
  if (peers.size === 0) remoteVideo.srcObject = null;
}

/** @param {Record<string, any>} f */
function onFrame(f) {
  switch (f.type) {
    case 'joined':
      member.joined = true;
      member.streamId = f.streamId;
      member.error = '';
      show(f.resumed ? 'Back in the call' : 'Waiting for the attorney');
      clearInterval(captions);
      captions = setInterval(() => say(PHRASES[turn++ % PHRASES.length], 'es'), CAPTION_EVERY_MS);
      return;
    case 'offer':
      return queue(f.from, async (pc) => {
        await pc.setRemoteDescription({ type: 'offer', sdp: f.sdp });
        await pc.setLocalDescription(await pc.createAnswer());
        send({ type: 'answer', to: f.from, sdp: pc.localDescription?.sdp });
      });
    case 'candidate':
      if (!f.candidate || !isLoopback(f.candidate.candidate)) return;
      return queue(f.from, (pc) => pc.addIceCandidate(f.candidate));
    case 'peer-left':
      return drop(f.peerId);
    case 'command':
      if (f.command === 'leave') leave();
      return;
    case 'error':
      member.error = String(f.message);
      return;
    default:
      // ping, peer-joined, asr from the attorney: nothing to do
  }
}

function connect() {
  if (member.left || !room) return;
  const socket = new WebSocket(room);
  ws = socket;
  socket.onopen = () => socket.send(JSON.stringify({ type: 'join', token, peerId: member.peerId }));
  socket.onmessage = (e) => {
    try {
      onFrame(JSON.parse(String(e.data)));
    } catch (err) {
      member.error = String(err);
    }
  };
  socket.onclose = (e) => {
    if (ws !== socket) return;
    member.joined = false;
    clearInterval(captions);
    if (member.left) return;
    if (FINAL_CLOSES.has(e.code)) {
      show(`Not in the call: ${member.error || `closed ${e.code}`}`);
      return;
    }
    // the same peer id comes back into its slot and keeps its connections
    show('Connection lost, reconnecting…');
    setTimeout(connect, RETRY_MS);
  };
}

/** The member hangs up. */
function leave() {
  if (member.left) return;
  member.left = true;
  clearInterval(captions);
  send({ type: 'leave' });
  for (const id of [...peers.keys()]) drop(id);
  for (const t of media?.getTracks() ?? []) t.stop();
  member.joined = false;
  show('Call ended');
}

async function main() {
  if (!room || !token) {
    member.error = 'the page needs #room=ws://127.0.0.1:PORT/rtc/ROOM&token=...';
    show(member.error);
    return;
  }
  try {
    media = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
  } catch (e) {
    member.error = `no camera or microphone: ${e}`;
    show(member.error);
    return;
  }
  localVideo.srcObject = media;
  // decoder statistics rather than frame callbacks: a tab in the background paints nothing
  setInterval(countFrames, 1000);
  show('Joining…');
  connect();
}

main();
