import {
  IconLayoutDashboard,
  IconMessages,
  IconPhoneCall,
  IconPhoneOff,
  IconPhoneOutgoing,
  IconWorld,
  type Icon,
} from '@tabler/icons-react';
import type { ScreenKey } from './screens';

export const SCREEN_ICONS: Record<ScreenKey, Icon> = {
  dashboard: IconLayoutDashboard,
  callHistory: IconPhoneCall,
  cancelLogs: IconPhoneOff,
  callbackHistory: IconPhoneOutgoing,
  globalIncidentLog: IconWorld,
  teamChat: IconMessages,
};
