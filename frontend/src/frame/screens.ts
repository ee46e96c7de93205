// The screens of the main area. The key names a screen throughout the front end; the label is its
// navigation item and the top bar's title.

export type ScreenKey =
  'dashboard' | 'callHistory' | 'cancelLogs' | 'callbackHistory' | 'globalIncidentLog' | 'teamChat';

export interface ScreenInfo {
  key: ScreenKey;
  label: string;
  iconColour: string;
  /** The icon's tint on the dark theme's navigation, light enough for 3:1 there. */
  iconColourDark: string;
  subtitle: string;
  /** One of the four call logs, which have a "Refresh" action. */
  isLog: boolean;
  /** Clicking its navigation item also sends it a reset signal. */
  resetOnNavigate: boolean;
}

export const SCREENS: readonly ScreenInfo[] = [
  {
    key: 'dashboard',
    label: 'Dashboard',
    iconColour: '#1a3a5c',
    iconColourDark: '#8fb3dc',
    subtitle: 'Quorvel · live call console',
    isLog: false,
    resetOnNavigate: false,
  },
  {
    key: 'callHistory',
    label: 'My Calls',
    iconColour: '#c4850a',
    iconColourDark: '#e8a020',
    subtitle: 'Calls you have handled',
    isLog: true,
    resetOnNavigate: true,
  },
  {
    key: 'cancelLogs',
    label: 'Canceled Calls',
    iconColour: '#b3261e',
    iconColourDark: '#f28b82',
    subtitle: 'Member calls no LFR answered — shared by every LFR',
    isLog: true,
    resetOnNavigate: false,
  },
  {
    key: 'callbackHistory',
    label: 'My Callback History',
    iconColour: '#6b6a60',
    iconColourDark: '#c9c7bb',
    subtitle: 'All my callback voice calls',
    isLog: true,
    resetOnNavigate: true,
  },
  {
    key: 'globalIncidentLog',
    label: 'Global Incidents',
    iconColour: '#5b7b9e',
    iconColourDark: '#9db8d6',
    subtitle: 'All incidents across the platform',
    isLog: true,
    resetOnNavigate: true,
  },
  {
    key: 'teamChat',
    label: 'Team Chat',
    iconColour: '#2f8f6b',
    iconColourDark: '#6fd0a8',
    subtitle: 'Message your team',
    isLog: false,
    resetOnNavigate: false,
  },
];

export const PROFILE_TITLE = 'My profile';
export const PROFILE_SUBTITLE = 'Manage your account details and password';

export function screenInfo(key: ScreenKey): ScreenInfo {
  return SCREENS.find((s) => s.key === key) ?? (SCREENS[0] as ScreenInfo);
}

/** What every screen of the main area is given by the frame. */
export interface ScreenProps {
  /** Whether this screen is the one shown; hidden screens stay built and keep their state. */
  visible: boolean;
  /** Increments when the screen should close an open detail page. */
  resetSignal: number;
  /** Increments when the log screens should reload. */
  refreshSignal: number;
}
