import { describe, expect, it } from 'vitest';
import { readCallHistoryRow } from './callHistoryRow';
import {
  areaOf,
  avatarLetters,
  contactLine,
  isPlayableUrl,
  mapEmbedUrl,
  mapSearchUrl,
  memberTitle,
  pointSearchUrl,
} from './detailRules';

const person = (first: string, last: string, email: string, phone = '') => ({
  memberFirstName: first,
  memberLastName: last,
  memberEmail: email,
  memberPhone: phone,
});

describe('call detail rules', () => {
  it.each([
    [person('jane', 'doe', 'j@x.org', '+15550100'), 'JD', 'jane doe', 'j@x.org  ·  +15550100'],
    [person('', '', 'zed@x.org'), 'Z', 'zed@x.org', 'zed@x.org'],
    [person('', '', ''), '?', '—', 'No member details'],
  ])('names the member %#', (row, letters, title, contact) => {
    expect(avatarLetters(row)).toBe(letters);
    expect(memberTitle(row)).toBe(title);
    expect(contactLine(row)).toBe(contact);
  });

  it.each([
    ['https://media.example.org/r/1.mp4', true],
    ['http://127.0.0.1:8080/r.mp4', true],
    ['http://localhost/r.mp4', true],
    ['http://[::1]:9000/r.mp4', true],
    ['http://media.example.org/r.mp4', false],
    ['http://127.0.0.1.evil.example/r.mp4', false],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['data:video/mp4;base64,AAAA', false],
    ['not a url', false],
  ])('plays %s: %s', (url, playable) => {
    expect(isPlayableUrl(url)).toBe(playable);
  });

  it('encodes every value that goes into a map address', () => {
    const area = areaOf({ city: 'Salt & Pepper #2', state: 'TX' });
    const url = new URL(mapSearchUrl(area));
    expect(url.search).not.toMatch(/[&#]2|Pepper #/);
    expect(url.searchParams.get('query')).toBe('Salt & Pepper #2, TX');
    expect(url.hash).toBe('');
    expect(new URL(pointSearchUrl({ lat: 1.5, lng: -2 })).searchParams.get('query')).toBe('1.5,-2');
    const embed = new URL(mapEmbedUrl({ lat: 10, lng: 20 }));
    expect(embed.searchParams.get('bbox')).toBe('19.992000,9.992000,20.008000,10.008000');
    expect(embed.searchParams.get('marker')).toBe('10.000000,20.000000');
  });

  it('reads a log row defensively', () => {
    const row = readCallHistoryRow({
      callId: 'c1',
      memberLat: 'north',
      memberLng: 3,
      recordings: [{ id: 'r', url: 7, durationSec: null }, 'junk'],
    });
    expect(row).toMatchObject({ callId: 'c1', caseId: '', memberLat: null, memberLng: 3 });
    expect(row?.recordings).toEqual([
      { id: 'r', url: '', s3Key: '', format: '', durationSec: 0, createdAt: '' },
    ]);
    expect(readCallHistoryRow(null)).toBeNull();
  });
});
