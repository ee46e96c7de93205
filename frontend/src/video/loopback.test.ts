import { describe, expect, it } from 'vitest';
import { isLoopbackCandidate, loopbackSdp, openLoopbackRoom, signallingUrl } from './loopback';
import type { RoomHandlers } from './room';

describe('signalling address', () => {
  it.each([
    ['ws://127.0.0.1:8443/rtc/room-1', true],
    ['ws://localhost:8443/rtc/room-1', true],
    ['ws://LOCALHOST/rtc/room-1', true],
    ['ws://[::1]:9000/rtc/room-1', true],
    ['wss://127.0.0.1/rtc/room-1', false],
    ['http://127.0.0.1/rtc/room-1', false],
    ['ws://10.0.0.5/rtc/room-1', false],
    ['ws://127.0.0.1.attacker.example/rtc/room-1', false],
    ['ws://127.0.0.1@attacker.example/rtc/room-1', false],
    ['ws://localhost.attacker.example/rtc', false],
    ['ws://[::2]/rtc/room-1', false],
    ['1_MX4xMjM0NX5-session', false],
    ['', false],
  ])('%s → %s', (sessionId, allowed) => {
    expect(signallingUrl(sessionId) !== null).toBe(allowed);
  });

  it('nothing opens for an address that is not local', () => {
    const handlers = {} as RoomHandlers;
    expect(() => openLoopbackRoom('ws://192.168.1.4/rtc/r', handlers)).toThrow(/local ws/);
  });
});

describe('ICE candidates', () => {
  it.each([
    ['candidate:1 1 udp 2122260223 127.0.0.1 54321 typ host generation 0', true],
    ['candidate:2 1 udp 2122262783 ::1 54322 typ host generation 0', true],
    ['a=candidate:1 1 UDP 2122260223 127.0.0.1 54321 typ host', true],
    ['candidate:3 1 udp 2122260223 192.168.1.20 54321 typ host', false],
    ['candidate:4 1 udp 1686052607 203.0.113.9 61000 typ srflx raddr 127.0.0.1 rport 1', false],
    ['candidate:5 1 udp 2122260223 4e1c-77a2.local 54321 typ host', false],
    ['candidate:6 1 tcp 1518280447 10.0.0.3 9 typ host tcptype active', false],
    ['candidate:7 1 udp 2122260223 127.0.0.2 54321 typ host', false],
    ['', false],
    ['127.0.0.1', false],
  ])('%j → %s', (line, allowed) => {
    expect(isLoopbackCandidate(line)).toBe(allowed);
  });

  it('strips every inline candidate that is not loopback from a description', () => {
    const sdp = [
      'v=0',
      'm=video 9 UDP/TLS/RTP/SAVPF 96',
      'a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host',
      'a=candidate:2 1 udp 2122260223 192.168.1.20 50001 typ host',
      'a=mid:0',
      '',
    ].join('\r\n');
    expect(loopbackSdp(sdp)).toBe(
      [
        'v=0',
        'm=video 9 UDP/TLS/RTP/SAVPF 96',
        'a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host',
        'a=mid:0',
        '',
      ].join('\r\n'),
    );
  });
});
