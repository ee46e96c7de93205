import { callColours } from '../theme/palette';
import { Button, Group, Modal, Text } from '@mantine/core';

export const END_CALL_TEXTS = {
  title: 'Are you sure you want to end this call?',
  body: 'The member will be disconnected. You can still file your incident report afterwards.',
  keep: 'Keep the call',
  end: 'End call',
} as const;

/** Asks before the attorney's "End" disconnects the member. */
export function EndCallDialog({
  opened,
  onKeep,
  onEnd,
}: {
  opened: boolean;
  onKeep(): void;
  onEnd(): void;
}) {
  return (
    <Modal
      opened={opened}
      onClose={onKeep}
      title={END_CALL_TEXTS.title}
      centered
      size="md"
      closeButtonProps={{ 'aria-label': 'Close' }}
    >
      <Text size="sm">{END_CALL_TEXTS.body}</Text>
      <Group justify="flex-end" mt="lg" gap="sm">
        <Button variant="default" onClick={onKeep} data-autofocus>
          {END_CALL_TEXTS.keep}
        </Button>
        <Button color={callColours.end} onClick={onEnd}>
          {END_CALL_TEXTS.end}
        </Button>
      </Group>
    </Modal>
  );
}
