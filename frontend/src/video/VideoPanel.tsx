// Placeholder until the video panel lands; the props are the panel's contract.
import type { VideoCredentials } from '../calls/records';

export interface VideoPanelProps {
  credentials: VideoCredentials | null;
  cameraOn: boolean;
  microphoneOn: boolean;
  /** The profile's primary language tag; captions are shown in its language. */
  captionLanguage: string;
  /** The room is gone for good (not during a rejoin or a media retry): the call ends. */
  onDisconnected(): void;
  /** The member's video arrived. */
  onMemberJoined(): void;
}

export default function VideoPanel(_props: VideoPanelProps) {
  return null;
}
