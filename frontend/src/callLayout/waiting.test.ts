import { describe, expect, it } from 'vitest';
import { assignment, waitingCall } from './testFixtures';
import { WAITING_HINTS, waitingHint, waitingRows, waitingStatus, waitingText } from './waiting';

describe('waiting status', () => {
  it.each([
    [true, 3, 'Ringing you and 2 other LFRs'],
    [true, 2, 'Ringing you and 1 other LFR'],
    [true, 1, 'Ringing you'],
    [true, 0, 'Ringing you'],
    [false, 0, 'Waiting for an available LFR'],
    [false, 1, 'Ringing 1 LFR'],
    [false, 4, 'Ringing 4 LFRs'],
  ])('rings me %s, %i ringing: %s', (me, n, text) => {
    expect(waitingStatus(me, n)).toBe(text);
  });

  it('counts the wait in minutes and two-digit seconds', () => {
    const start = Date.parse('2026-01-01T10:00:00Z');
    expect(waitingText(start, start + 187_400)).toBe('waiting 3:07');
    expect(waitingText(null, start)).toBe('');
  });
});

describe('waiting rows', () => {
  const current = 'call-now';
  const ringingOnly = assignment({ id: 'a-9', callId: 'w-9', memberName: ' Li Wei ' });
  const ringingListed = assignment({ id: 'a-2', callId: 'w-2', memberName: 'Bo Park' });

  it('keeps the queue order, leaves out the current call and adds calls only ringing here', () => {
    const rows = waitingRows(
      [
        waitingCall({ callId: current }),
        waitingCall({ callId: 'w-1', ringingAttorneys: 0 }),
        waitingCall({ callId: 'w-2', memberName: '', memberPhone: '', ringingAttorneys: 3 }),
      ],
      [ringingListed, ringingOnly, assignment({ callId: current })],
      [],
      current,
    );
    expect(rows.map((r) => [r.position, r.callId, r.name, r.status])).toEqual([
      [1, 'w-1', 'Ahmed Khan', 'Waiting for an available LFR'],
      [2, 'w-2', 'Bo Park', 'Ringing you and 2 other LFRs'],
      [3, 'w-9', 'Li Wei', 'Ringing you'],
    ]);
    expect(rows[1]?.phone).toBe(ringingListed.memberPhone);
    expect(rows.map((r) => r.assignment?.id ?? null)).toEqual([null, 'a-2', 'a-9']);
  });

  it('finds the offer behind a row that says it rings here though the ring list has none', () => {
    const offer = assignment({ id: 'a-5', callId: 'w-5', status: 'ASSIGNED' });
    const [row] = waitingRows(
      [waitingCall({ callId: 'w-5', ringingMe: true, ringingAttorneys: 1 })],
      [],
      [offer],
      current,
    );
    expect(row?.status).toBe('Ringing you');
    expect(row?.assignment?.id).toBe('a-5');
  });

  it('shows only the ringing calls when the queue is unknown', () => {
    const rows = waitingRows(null, [ringingOnly], [], current);
    expect(rows.map((r) => r.callId)).toEqual(['w-9']);
    expect(waitingHint(rows.length, true)).toBe(WAITING_HINTS.unavailable);
    expect(waitingHint(rows.length, false)).toBe(WAITING_HINTS.others);
    expect(waitingHint(0, false)).toBe(WAITING_HINTS.none);
  });
});
