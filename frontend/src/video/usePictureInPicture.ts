// Popping the member's video out of the app into a window that floats over every app.
import { useCallback, useState, type RefObject } from 'react';
import { errorText } from '../shared/errors';
import { logEvent } from '../shared/log';

export interface PictureInPicture {
  supported: boolean;
  active: boolean;
  toggle(): void;
}

export function usePictureInPicture(
  memberBox: RefObject<HTMLElement | null>,
  memberPresent: boolean,
): PictureInPicture {
  const supported = document.pictureInPictureEnabled === true;
  /** The video that is popped out, while it is. */
  const [popped, setPopped] = useState<HTMLVideoElement | null>(null);

  const toggle = useCallback(() => {
    const run = async () => {
      if (document.pictureInPictureElement) {
        await document.exitPictureInPicture();
        setPopped(null);
        return;
      }
      const video = memberBox.current?.querySelector('video');
      if (!video) return;
      // Leaving by the floating window's own controls (or the video going away) turns it off.
      video.addEventListener('leavepictureinpicture', () => setPopped(null), { once: true });
      await video.requestPictureInPicture();
      setPopped(video);
    };
    run().catch((err: unknown) => {
      logEvent('WARN', 'video.pip.failed', { error: errorText(err) });
    });
  }, [memberBox]);

  return { supported, active: memberPresent && popped !== null && popped.isConnected, toggle };
}
