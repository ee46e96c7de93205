import classes from './Profile.module.css';

/**
 * A section's error and success lines. The live regions stay mounted so that a screen reader
 * announces a line when its text appears; the text is rendered as text, never as markup.
 */
export function StatusLines({
  error,
  success,
  testId,
}: {
  error: string;
  success: string;
  testId: string;
}) {
  return (
    <div className={classes.statusLines}>
      <p role="alert" className={classes.error} data-testid={`${testId}-error`}>
        {error}
      </p>
      <p role="status" className={classes.success} data-testid={`${testId}-success`}>
        {success}
      </p>
    </div>
  );
}
