// The sign-in card's state: which step shows, what is typed, what runs, and the messages.

import type { LoginResult } from '../session/types';

export type Mode = 'signin' | 'reset';
export type Step = 'off' | 'request' | 'verify' | 'setup';
export type Field = 'password' | 'code' | 'newPassword' | 'confirmPassword';

export interface FlowState {
  mode: Mode;
  step: Step;
  running: boolean;
  /** The password form's error line. */
  passwordError: string;
  /** The code flow's error line. */
  error: string;
  note: string;
  password: string;
  code: string;
  newPassword: string;
  confirmPassword: string;
  /** A verified code sign-in held while the user creates a password. */
  held: LoginResult | null;
}

export type FlowAction =
  | { type: 'open'; mode: Mode }
  | { type: 'close' }
  | { type: 'type'; field: Field; value: string }
  | { type: 'start' }
  | { type: 'stop' }
  | { type: 'passwordError'; text: string }
  | { type: 'error'; text: string }
  | { type: 'clearMessages' }
  | { type: 'sent'; note: string }
  | { type: 'setup'; held: LoginResult }
  | { type: 'signedIn' };

export const initialFlow: FlowState = {
  mode: 'signin',
  step: 'off',
  running: false,
  passwordError: '',
  error: '',
  note: '',
  password: '',
  code: '',
  newPassword: '',
  confirmPassword: '',
  held: null,
};

const clearedFlow = {
  error: '',
  note: '',
  code: '',
  newPassword: '',
  confirmPassword: '',
} as const;

export function flowReducer(state: FlowState, action: FlowAction): FlowState {
  switch (action.type) {
    case 'open':
      return { ...state, ...clearedFlow, mode: action.mode, step: 'request', passwordError: '' };
    case 'close':
      return {
        ...state,
        ...clearedFlow,
        step: 'off',
        running: false,
        password: '',
        held: null,
      };
    case 'type':
      return { ...state, [action.field]: action.value };
    case 'start':
      return { ...state, running: true };
    case 'stop':
      return { ...state, running: false };
    case 'passwordError':
      return { ...state, passwordError: action.text, running: false };
    case 'error':
      return { ...state, error: action.text, running: false };
    case 'clearMessages':
      return { ...state, error: '', note: '' };
    case 'sent':
      return { ...state, note: action.note, step: 'verify', running: false };
    case 'setup':
      return {
        ...state,
        held: action.held,
        note: '',
        newPassword: '',
        confirmPassword: '',
        step: 'setup',
        running: false,
      };
    case 'signedIn':
      return { ...state, password: '', running: false };
  }
}
