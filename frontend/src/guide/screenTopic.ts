// Which topic "This screen" shows: the one for what the user is looking at right now.

import { useCallbackWorkflowIfAny, type CallbackValue } from '../callback/context';
import { useConsole } from '../console/context';
import { showsCallLayout } from '../console/DashboardScreen';
import type { ScreenKey } from '../frame/screens';
import { useNavigation } from '../session/navigation';
import type { TopicKey } from './topics';

export interface ScreenState {
  screen: ScreenKey;
  profileOpen: boolean;
  /** The Dashboard is given over to a call (live, or its report still open). */
  callLayoutShowing: boolean;
  /** The current screen shows an open call-back in place of its log. */
  callbackScreenShowing: boolean;
}

export function topicForScreen(state: ScreenState): TopicKey {
  if (state.profileOpen) return 'profile';
  if (state.callbackScreenShowing) return 'callback';
  if (state.screen === 'dashboard') return state.callLayoutShowing ? 'activeCall' : 'dashboard';
  return state.screen;
}

/** A call-back's screen stands in for the log it was started from, and only there. */
export function callbackScreenOn(
  screen: ScreenKey,
  workflow: Pick<CallbackValue, 'open' | 'origin'> | null,
): boolean {
  return workflow !== null && workflow.open !== null && workflow.origin === screen;
}

/**
 * The topic for the screen shown, and an identity of that screen (the navigation's screen, or My
 * profile) whose change sends the panel back to "This screen".
 */
export function useScreenTopic(): { topic: TopicKey; screenId: string } {
  const { screen, profileOpen } = useNavigation();
  const consoleState = useConsole();
  const workflow = useCallbackWorkflowIfAny();
  const topic = topicForScreen({
    screen,
    profileOpen,
    callLayoutShowing: showsCallLayout(consoleState),
    callbackScreenShowing: callbackScreenOn(screen, workflow),
  });
  return { topic, screenId: profileOpen ? 'profile' : screen };
}
