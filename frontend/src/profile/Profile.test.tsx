import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CACHE_PREFIX, resetFrontCache } from '../shared/cache';
import { fake } from '../test/fakeBackend';
import { renderWithMantine } from '../test/render';
import ProfileScreen from './ProfileScreen';

vi.mock('../shared/backend', () => import('../test/fakeBackend'));

const PROFILE = {
  userId: 'u-1',
  email: 'jane.doe@example.com',
  displayName: 'Jane Doe',
  phoneE164: '+15551234567',
  roles: ['attorney', 'support'],
  hasProfile: true,
  profileId: 'p-1',
  dateOfBirth: '1985-03-09',
  gender: 'female',
  profileImageUrl: '',
  addressLine1: '1 Main St',
  addressLine2: '',
  city: 'Springfield',
  postalCode: '12345',
  countryId: 'c-us',
  subdivisionId: 's-il',
  primaryLanguageTag: 'en-US',
  secondaryLanguageTag: 'xx-YY',
  notificationsEnabled: true,
};

const COUNTRIES = [
  { id: 'c-us', name: 'United States', iso2: 'US' },
  { id: 'c-ca', name: 'Canada', iso2: 'CA' },
  { id: 'c-mc', name: 'Monaco', iso2: 'MC' },
];
const REGIONS: Record<string, unknown[]> = {
  'c-us': [{ id: 's-il', name: 'Illinois', code: 'IL' }],
  'c-ca': [{ id: 's-on', name: 'Ontario', code: 'ON' }],
  'c-mc': [],
};

function healthy(profile: Record<string, unknown> = PROFILE) {
  fake.reset();
  resetFrontCache();
  fake.handle('LogClientEvent', null);
  fake.handle('RecordClientError', null);
  fake.handle('HasMethod', () => false);
  fake.handle('GetMyProfile', profile);
  fake.handle('ListCountriesLite', COUNTRIES);
  fake.handle('ListLanguagesLite', [{ tag: 'en-US', name: 'English' }]);
  fake.handle('ListSubdivisionsLite', (id: unknown) => REGIONS[String(id)] ?? []);
  fake.handle('UpdateMyProfile', (u: Record<string, unknown>) => ({ ...profile, ...u }));
}

function renderProfile() {
  const onSummary = vi.fn();
  const onBack = vi.fn();
  renderWithMantine(<ProfileScreen onBack={onBack} onSummary={onSummary} />);
  return { onSummary, onBack };
}

/** The visible input of a field; a select also labels its hidden list. */
function field(label: string): HTMLInputElement {
  const input = screen
    .getAllByLabelText(label)
    .find((el): el is HTMLInputElement => el instanceof HTMLInputElement && el.type !== 'hidden');
  if (!input) throw new Error(`no input labelled ${label}`);
  return input;
}
const typeInto = (label: string, value: string) =>
  fireEvent.change(field(label), { target: { value } });
const save = () => fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));

async function loaded() {
  renderProfile();
  await waitFor(() => expect(field('Display name').value).toBe('Jane Doe'));
}

async function choose(label: string, option: string) {
  fireEvent.click(field(label));
  fireEvent.click(await screen.findByRole('option', { name: new RegExp(option) }));
}

beforeEach(() => {
  healthy();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('loading', () => {
  function cacheProfile(value: unknown) {
    const entry = { value, freshUntil: 0, staleUntil: Date.now() + 60_000 };
    localStorage.setItem(`${CACHE_PREFIX}profile:me`, JSON.stringify(entry));
    resetFrontCache();
  }

  it('fills the form from the cache at once, then from the load', async () => {
    cacheProfile({ ...PROFILE, displayName: 'Cached Name' });
    fake.handle('GetMyProfile', { ...PROFILE, displayName: 'Loaded Name' });
    renderProfile();
    expect(field('Display name').value).toBe('Cached Name');
    await waitFor(() => expect(field('Display name').value).toBe('Loaded Name'));
  });

  it('keeps the cached form and shows no error when the load fails', async () => {
    cacheProfile({ ...PROFILE, displayName: 'Cached Name' });
    fake.fail('GetMyProfile', 'connection refused');
    renderProfile();
    await waitFor(() => expect(fake.calls('GetMyProfile')).toHaveLength(1));
    await act(async () => undefined);
    expect(field('Display name').value).toBe('Cached Name');
    expect(screen.getByTestId('details-error').textContent).toBe('');
  });

  it('shows "Loading…" and then the classified message when nothing is cached', async () => {
    fake.fail('GetMyProfile', 'dial tcp: connection refused');
    renderProfile();
    expect(screen.getByText('Loading…')).toBeTruthy();
    await waitFor(() =>
      expect(screen.getByTestId('details-error').textContent).toBe(
        "We couldn't reach Quorvel, so your profile couldn't be loaded. Check your internet connection.",
      ),
    );
    // No empty form that a save could write over the stored profile with.
    expect(screen.queryByRole('button', { name: 'Save changes' })).toBeNull();
    healthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(field('Display name').value).toBe('Jane Doe'));
  });

  it('fills the read-only facts, the gender and a language that is not in the list', async () => {
    await loaded();
    expect(screen.getByTestId('profile-role').textContent).toBe('attorney, support');
    expect(screen.getAllByText('jane.doe@example.com')).toHaveLength(2);
    expect(screen.getByTestId('profile-initials').textContent).toBe('JD');
    expect(field('Gender').value).toBe('Female');
    await waitFor(() => expect(field('Primary language').value).toBe('English'));
    expect(field('Secondary language').value).toBe('xx-YY');
  });
});

describe('country and region', () => {
  it('clears the region and loads the new country, which may have none', async () => {
    await loaded();
    await waitFor(() => expect(field('State / Province').value).toBe('Illinois'));

    await choose('Country', 'Canada');
    expect(field('State / Province').value).toBe('');
    await waitFor(() => expect(fake.calls('ListSubdivisionsLite')).toContainEqual(['c-ca']));
    await choose('State / Province', 'Ontario');

    await choose('Country', 'Monaco');
    await waitFor(() =>
      expect(field('State / Province').getAttribute('placeholder')).toBe('No states/provinces'),
    );
    expect(field('State / Province').disabled).toBe(true);

    save();
    await screen.findByText('Profile saved.');
    expect(fake.calls('UpdateMyProfile')[0]?.[0]).toMatchObject({
      countryId: 'c-mc',
      subdivisionId: '',
    });
  });

  it('keeps the region usable with the known value when its list fails to load', async () => {
    fake.fail('ListSubdivisionsLite', 'connection reset');
    fake.fail('ListCountriesLite', 'connection reset');
    await loaded();
    await waitFor(() =>
      expect(field('State / Province').getAttribute('placeholder')).toBe(
        'States/provinces could not be loaded',
      ),
    );
    expect(field('State / Province').disabled).toBe(false);
    expect(field('Country').getAttribute('placeholder')).toBe('Countries could not be loaded');
    save();
    await screen.findByText('Profile saved.');
    expect(fake.calls('UpdateMyProfile')[0]?.[0]).toMatchObject({
      countryId: 'c-us',
      subdivisionId: 's-il',
    });
  });
});

describe('saving details', () => {
  it.each([
    ['+15551234567', true],
    ['', true],
    ['5551234567', false],
  ])('phone %j accepted: %s', async (phone, accepted) => {
    await loaded();
    typeInto('Phone number', phone);
    save();
    if (accepted) {
      await screen.findByText('Profile saved.');
      expect(fake.calls('UpdateMyProfile')).toHaveLength(1);
    } else {
      await screen.findByText('Enter a valid phone number in E.164 format, e.g. +15551234567.');
      expect(fake.calls('UpdateMyProfile')).toHaveLength(0);
    }
  });

  it('sends all twelve members untrimmed and refreshes the summary', async () => {
    const { onSummary } = renderProfile();
    await waitFor(() => expect(field('Display name').value).toBe('Jane Doe'));
    typeInto('Display name', '  Jane Q. Doe ');
    typeInto('Address line 2', ' Apt 4 ');
    save();
    await screen.findByText('Profile saved.');
    expect(fake.calls('UpdateMyProfile')).toEqual([
      [
        {
          displayName: '  Jane Q. Doe ',
          phoneE164: '+15551234567',
          dateOfBirth: '1985-03-09',
          gender: 'female',
          addressLine1: '1 Main St',
          addressLine2: ' Apt 4 ',
          city: 'Springfield',
          postalCode: '12345',
          countryId: 'c-us',
          subdivisionId: 's-il',
          primaryLanguageTag: 'en-US',
          secondaryLanguageTag: 'xx-YY',
        },
      ],
    ]);
    expect(onSummary).toHaveBeenLastCalledWith({
      photoUrl: '',
      displayName: '  Jane Q. Doe ',
      primaryLanguageTag: 'en-US',
    });
    expect(screen.getByRole('button', { name: 'Save changes' })).toBeTruthy();
  });

  it('keeps what was typed when the save fails, and shows the message as text', async () => {
    await loaded();
    typeInto('City', 'Shelbyville');
    fake.fail('UpdateMyProfile', '<b>Postal code</b> is not valid for that city');
    save();
    await waitFor(() =>
      expect(screen.getByTestId('details-error').textContent).toMatch(
        /^Something went wrong saving your profile\./,
      ),
    );
    expect(screen.getByTestId('details-error').querySelector('b')).toBeNull();
    expect(field('City').value).toBe('Shelbyville');
    expect(screen.getByTestId('details-success').textContent).toBe('');
  });
});

describe('photo', () => {
  function pick(name: string, type: string, size = 1000) {
    const file = new File(['png-bytes'], name, { type });
    Object.defineProperty(file, 'size', { value: size });
    const input = screen.getByTestId('photo-input') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [file] } });
    return input;
  }

  it.each([
    ['big.png', 'image/png', 6 * 1024 * 1024, 'Image must be 5 MB or smaller.'],
    ['brief.pdf', 'application/pdf', 1000, 'Please choose an image file.'],
  ])('refuses %s before any call', async (name, type, size, message) => {
    await loaded();
    pick(name, type, size);
    expect(screen.getByTestId('details-error').textContent).toBe(message);
    expect(fake.calls('UploadProfileImage')).toHaveLength(0);
  });

  it.each([
    ['https://cdn.example.test/p/me.png', 'https://cdn.example.test/p/me.png?t=1700000000000'],
    [
      'https://cdn.example.test/p/me.png?v=2',
      'https://cdn.example.test/p/me.png?v=2&t=1700000000000',
    ],
  ])('shows %s with the time appended', async (returned, shown) => {
    const { onSummary } = renderProfile();
    await waitFor(() => expect(field('Display name').value).toBe('Jane Doe'));
    typeInto('City', 'Typed City');
    fake.handle('UploadProfileImage', returned);
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    const input = pick('me.png', 'image/png');
    expect(input.value).toBe('');
    await waitFor(() =>
      expect(screen.getByTestId('profile-photo').getAttribute('src')).toBe(shown),
    );
    const [name, mediaType, data] = fake.calls('UploadProfileImage')[0] ?? [];
    expect([name, mediaType]).toEqual(['me.png', 'image/png']);
    expect(String(data)).toMatch(/^data:image\/png;base64,/);
    await waitFor(() =>
      expect(onSummary).toHaveBeenLastCalledWith(expect.objectContaining({ photoUrl: shown })),
    );
    expect(field('City').value).toBe('Typed City');
  });

  it('keeps the form and shows the message when the upload fails', async () => {
    await loaded();
    typeInto('Display name', 'Typed Name');
    fake.fail('UploadProfileImage', 'Service Unavailable');
    pick('me.png', 'image/png');
    await waitFor(() =>
      expect(screen.getByTestId('details-error').textContent).toMatch(/your new photo/),
    );
    expect(field('Display name').value).toBe('Typed Name');
    expect(screen.getByRole('button', { name: 'Change photo' })).toBeTruthy();
  });
});

describe('password', () => {
  function fill(current: string, next: string, confirm: string) {
    typeInto('Current password', current);
    typeInto('New password', next);
    typeInto('Confirm new password', confirm);
    fireEvent.click(screen.getByRole('button', { name: 'Update password' }));
  }

  it.each([
    ['short', 'old-pass', 'abc1234', 'abc1234', 'New password must be at least 8 characters.'],
    ['mismatch', 'old-pass', 'abcd12345', 'abcd12346', 'New passwords do not match.'],
  ])('refuses a %s password without a call', async (_, current, next, confirm, message) => {
    await loaded();
    fill(current, next, confirm);
    expect(screen.getByTestId('password-error').textContent).toBe(message);
    expect(fake.calls('ChangeMyPassword')).toHaveLength(0);
  });

  it('changes the password and empties the fields, or shows the refusal', async () => {
    await loaded();
    expect(screen.getByRole('button', { name: 'Update password' })).toHaveProperty(
      'disabled',
      true,
    );
    fake.fail('ChangeMyPassword', 'Current password is incorrect');
    fill(' old pass ', 'new-pass-123', 'new-pass-123');
    await screen.findByText('Current password is incorrect.');
    expect(field('New password').value).toBe('new-pass-123');

    fake.handle('ChangeMyPassword', null);
    fireEvent.click(screen.getByRole('button', { name: 'Update password' }));
    await screen.findByText('Password changed.');
    expect(fake.calls('ChangeMyPassword').at(-1)).toEqual([' old pass ', 'new-pass-123']);
    for (const label of ['Current password', 'New password', 'Confirm new password']) {
      expect(field(label).value).toBe('');
    }
    expect(screen.getByTestId('password-error').textContent).toBe('');
  });
});

describe('date of birth', () => {
  it('picks a day by mouse and by keyboard, clears it, and sends year-month-day', async () => {
    await loaded();
    const trigger = screen.getByTestId('dob-trigger');
    expect(trigger.textContent).toBe('03/09/1985');

    fireEvent.click(trigger);
    const dialog = screen.getByRole('dialog', { name: 'Select date' });
    expect((within(dialog).getByLabelText('Month') as HTMLSelectElement).value).toBe('2');
    fireEvent.change(within(dialog).getByLabelText('Year'), { target: { value: '1990' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Next month' }));
    fireEvent.click(within(dialog).getByRole('button', { name: /April 7, 1990/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(trigger.textContent).toBe('04/07/1990');
    expect(document.activeElement).toBe(trigger);

    // Arrow keys move through the days; Escape closes and gives focus back.
    fireEvent.click(trigger);
    const grid = screen.getByRole('grid');
    fireEvent.keyDown(grid, { key: 'ArrowDown' });
    expect(document.activeElement?.getAttribute('aria-label')).toMatch(/April 14, 1990/);
    fireEvent.keyDown(document.activeElement ?? grid, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(trigger);

    save();
    await screen.findByText('Profile saved.');
    expect(fake.calls('UpdateMyProfile')[0]?.[0]).toMatchObject({ dateOfBirth: '1990-04-07' });

    fireEvent.click(screen.getByRole('button', { name: 'Clear date' }));
    expect(trigger.textContent).toBe('MM/DD/YYYY');
    expect(document.activeElement).toBe(trigger);
    save();
    await waitFor(() => expect(fake.calls('UpdateMyProfile')).toHaveLength(2));
    expect(fake.calls('UpdateMyProfile')[1]?.[0]).toMatchObject({ dateOfBirth: '' });
  });
});
