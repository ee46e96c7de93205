// My profile: the photo and account facts, the personal details and the password. Loaded lazily
// when the user opens it from the settings menu.
// The select's pieces; the frame loads them too, but this chunk must not depend on that.
import '@mantine/core/styles/Popover.css';
import '@mantine/core/styles/ScrollArea.css';
import '@mantine/core/styles/Combobox.css';
import { Button, Loader, TextInput, Title } from '@mantine/core';
import { IconArrowLeft } from '@tabler/icons-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ChangeEvent, FormEvent } from 'react';
import { call } from '../shared/backend';
import { PROFILE_FRESH_MS, frontCache } from '../shared/cache';
import { classifyAndReport } from '../shared/report';
import { isE164 } from '../shared/validate';
import type { ProfileSummary } from '../session/types';
import { DatePicker } from './DatePicker';
import {
  GENDER_OPTIONS,
  MESSAGES,
  PROFILE_CACHE,
  cacheBusted,
  formFromProfile,
  parseProfile,
  summaryOf,
  updateFromForm,
  withCurrent,
  type MyProfile,
  type ProfileForm,
} from './model';
import { PasswordSection } from './PasswordSection';
import { PhotoSection } from './PhotoSection';
import { SearchSelect } from './SearchSelect';
import { StatusLines } from './StatusLines';
import { useRegions, useStaticLists } from './useProfileLists';
import classes from './Profile.module.css';

type TextField = 'displayName' | 'phone' | 'addressLine1' | 'addressLine2' | 'city' | 'postalCode';
type TextExtras = { placeholder?: string; type?: 'tel' };

export interface ProfileScreenProps {
  onBack(): void;
  /** Refreshes the top bar's name and photo after a save or a new photo. */
  onSummary(summary: ProfileSummary): void;
}

function loadProfile(): Promise<unknown> {
  return frontCache().load(PROFILE_CACHE.me, PROFILE_FRESH_MS, () => call<unknown>('GetMyProfile'));
}

function regionPlaceholder(hasCountry: boolean, state: string, empty: boolean): string {
  if (!hasCountry) return 'Select a country first…';
  if (state === 'failed') return 'States/provinces could not be loaded';
  if (state === 'loaded' && empty) return 'No states/provinces';
  return 'Select a state/province…';
}

export default function ProfileScreen({ onBack, onSummary }: ProfileScreenProps) {
  const [profile, setProfile] = useState<MyProfile | null>(() =>
    parseProfile(frontCache().read(PROFILE_CACHE.me)),
  );
  const [form, setForm] = useState<ProfileForm | null>(() =>
    profile ? formFromProfile(profile) : null,
  );
  // Once the user has typed, a late load updates the read-only facts but not the fields.
  const edited = useRef(false);
  const [loadError, setLoadError] = useState('');
  const [saving, setSaving] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState('');
  const [success, setSuccess] = useState('');
  const { countries, countriesFailed, languages } = useStaticLists();
  const regions = useRegions(form?.countryId ?? '');
  const filledFromCache = useRef(form !== null);

  const mounted = useRef(true);
  const load = useCallback(() => {
    loadProfile()
      .then((value) => {
        const p = parseProfile(value);
        if (!mounted.current || !p) return;
        setProfile(p);
        setForm((old) => (old && edited.current ? old : formFromProfile(p)));
      })
      .catch((err: unknown) => {
        if (!mounted.current || filledFromCache.current) return;
        setLoadError(
          classifyAndReport(err, { what: 'your profile', where: 'profile.load', operation: 'read' })
            .message,
        );
      });
  }, []);

  useEffect(() => {
    mounted.current = true;
    load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  const update = (patch: Partial<ProfileForm>) => {
    edited.current = true;
    setForm((old) => (old ? { ...old, ...patch } : old));
  };
  // One text field of the form, bound to its member.
  const text = (field: TextField, label: string, autoComplete: string, more: TextExtras = {}) => (
    <TextInput
      label={label}
      autoComplete={autoComplete}
      value={form?.[field] ?? ''}
      onChange={(e: ChangeEvent<HTMLInputElement>) => update({ [field]: e.currentTarget.value })}
      {...more}
    />
  );

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!form || saving) return;
    setError('');
    setSuccess('');
    if (form.phone.trim() !== '' && !isE164(form.phone)) {
      setError(MESSAGES.badPhone);
      return;
    }
    setSaving(true);
    const sent = form;
    try {
      const answer = parseProfile(await call<unknown>('UpdateMyProfile', updateFromForm(sent)));
      frontCache().invalidate(PROFILE_CACHE.me);
      if (answer) {
        // The photo shown may carry a cache-busting suffix that the stored URL lacks.
        const saved = { ...answer, profileImageUrl: form.photoUrl };
        setProfile(saved);
        // What was typed while the save ran stays; otherwise the form shows what was stored.
        setForm((latest) => {
          if (latest !== sent) return latest;
          edited.current = false;
          return formFromProfile(saved);
        });
        onSummary(summaryOf(saved));
      }
      setSuccess(MESSAGES.saved);
    } catch (err) {
      setError(
        classifyAndReport(err, { what: 'your profile', where: 'profile.save', operation: 'save' })
          .message,
      );
    } finally {
      setSaving(false);
    }
  };

  const choosePhoto = async (file: File) => {
    setError('');
    setSuccess('');
    setUploading(true);
    try {
      const shownUrl = await uploadPhoto(file);
      setForm((old) => (old ? { ...old, photoUrl: shownUrl } : old));
      frontCache().invalidate(PROFILE_CACHE.me);
      // The read-only facts follow the back end; the fields keep what the user typed. The photo
      // is saved already, so a failure of this read only leaves the facts as they were.
      let fresh: MyProfile | null = null;
      try {
        fresh = parseProfile(await call<unknown>('GetMyProfile'));
      } catch {
        fresh = null;
      }
      const base = fresh ?? profile;
      if (base) {
        const next = { ...base, profileImageUrl: shownUrl };
        setProfile(next);
        onSummary(summaryOf(next));
      }
    } catch (err) {
      setError(classifyAndReport(err, { what: 'your new photo', where: 'profile.save' }).message);
    } finally {
      setUploading(false);
    }
  };

  if (!form) {
    return (
      <div className={classes.page}>
        <BackButton onBack={onBack} />
        {loadError ? (
          <div className={classes.card}>
            <StatusLines error={loadError} success="" testId="details" />
            <div className={classes.actions}>
              <Button
                variant="default"
                onClick={() => {
                  setLoadError('');
                  load();
                }}
              >
                Try again
              </Button>
            </div>
          </div>
        ) : (
          <div className={classes.loading} role="status">
            <Loader size="sm" />
            <span>Loading…</span>
          </div>
        )}
      </div>
    );
  }

  const hasCountry = form.countryId !== '';
  const regionsEmpty = regions.list.length === 0;
  const languageOptions = (current: string) => withCurrent(languages, current);

  return (
    <div className={classes.page}>
      <BackButton onBack={onBack} />
      <PhotoSection
        profile={profile}
        displayName={form.displayName}
        photoUrl={form.photoUrl}
        uploading={uploading}
        onChoose={(file) => void choosePhoto(file)}
        onRefused={(message) => {
          setSuccess('');
          setError(message);
        }}
      />
      <section className={classes.card} aria-labelledby="profile-details-title">
        <Title order={2} size="h4" id="profile-details-title">
          Personal details
        </Title>
        <form onSubmit={(e) => void save(e)} noValidate>
          <div className={classes.grid}>
            {text('displayName', 'Display name', 'name', { placeholder: 'Your name' })}
            {text('phone', 'Phone number', 'tel', { placeholder: '+15551234567', type: 'tel' })}
            <DatePicker
              label="Date of birth"
              placeholder="MM/DD/YYYY"
              value={form.dateOfBirth}
              onChange={(dateOfBirth) => update({ dateOfBirth })}
            />
            <SearchSelect
              label="Gender"
              placeholder="Select…"
              searchPlaceholder="Search…"
              options={withCurrent(GENDER_OPTIONS, form.gender)}
              value={form.gender}
              onChange={(gender) => update({ gender })}
            />
            <div className={classes.full}>
              {text('addressLine1', 'Address line 1', 'address-line1')}
            </div>
            <div className={classes.full}>
              {text('addressLine2', 'Address line 2', 'address-line2')}
            </div>
            {text('city', 'City', 'address-level2')}
            {text('postalCode', 'Postal code', 'postal-code')}
            <SearchSelect
              label="Country"
              placeholder={countriesFailed ? 'Countries could not be loaded' : 'Select a country…'}
              searchPlaceholder="Search by name or ISO code…"
              nothingFound="No matching country."
              options={countries}
              value={form.countryId}
              onChange={(countryId) => {
                if (countryId !== form.countryId) update({ countryId, subdivisionId: '' });
              }}
            />
            <SearchSelect
              label="State / Province"
              placeholder={regionPlaceholder(hasCountry, regions.state, regionsEmpty)}
              searchPlaceholder="Search by name or code…"
              nothingFound="No matching state/province."
              options={regions.list}
              value={form.subdivisionId}
              onChange={(subdivisionId) => update({ subdivisionId })}
              disabled={
                !hasCountry ||
                (regions.state === 'loaded' && regionsEmpty && form.subdivisionId === '')
              }
              loading={regions.state === 'loading'}
              testId="region-select"
            />
            <SearchSelect
              label="Primary language"
              placeholder="Select a language…"
              searchPlaceholder="Search languages…"
              nothingFound="No matching language."
              options={languageOptions(form.primaryLanguageTag)}
              value={form.primaryLanguageTag}
              onChange={(primaryLanguageTag) => update({ primaryLanguageTag })}
            />
            <SearchSelect
              label="Secondary language"
              placeholder="Select a language…"
              searchPlaceholder="Search languages…"
              nothingFound="No matching language."
              options={languageOptions(form.secondaryLanguageTag)}
              value={form.secondaryLanguageTag}
              onChange={(secondaryLanguageTag) => update({ secondaryLanguageTag })}
            />
          </div>
          <StatusLines error={error} success={success} testId="details" />
          <div className={classes.actions}>
            <Button type="submit" disabled={saving}>
              {saving ? 'Saving…' : 'Save changes'}
            </Button>
          </div>
        </form>
      </section>
      <PasswordSection />
    </div>
  );
}

function BackButton({ onBack }: { onBack(): void }) {
  return (
    <div>
      <Button
        variant="subtle"
        leftSection={<IconArrowLeft size={16} aria-hidden="true" />}
        onClick={onBack}
        data-testid="profile-back"
      >
        Back
      </Button>
    </div>
  );
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.addEventListener('load', () =>
      typeof reader.result === 'string'
        ? resolve(reader.result)
        : reject(new Error(MESSAGES.unreadable)),
    );
    reader.addEventListener('error', () => reject(new Error(MESSAGES.unreadable)));
    reader.readAsDataURL(file);
  });
}

async function uploadPhoto(file: File): Promise<string> {
  const dataUrl = await readAsDataUrl(file);
  const url = await call<unknown>('UploadProfileImage', file.name, file.type, dataUrl);
  if (typeof url !== 'string' || url === '') throw new Error('the upload gave no photo address');
  return cacheBusted(url, Date.now());
}
