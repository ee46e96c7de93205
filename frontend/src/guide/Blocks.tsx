// The pieces a topic's sections are made of. Every text is shown as text: the only markup the
// guide knows is **bold**, for the screens' own labels.

import { IconAlertTriangle, IconBulb, IconInfoCircle } from '@tabler/icons-react';
import type { Block, CalloutTone } from './topics';
import { inlinePieces } from './topics';
import classes from './Guide.module.css';

export function InlineText({ text }: { text: string }) {
  return (
    <>
      {inlinePieces(text).map((piece, i) =>
        piece.bold ? <strong key={i}>{piece.text}</strong> : piece.text,
      )}
    </>
  );
}

function BlockTitle({ title }: { title: string | undefined }) {
  if (!title) return null;
  return (
    <h5 className={classes.blockTitle}>
      <InlineText text={title} />
    </h5>
  );
}

const CALLOUT = {
  warning: { label: 'Warning', Icon: IconAlertTriangle },
  info: { label: 'Note', Icon: IconInfoCircle },
  tip: { label: 'Tip', Icon: IconBulb },
} as const satisfies Record<CalloutTone, unknown>;

export function BlockView({ block }: { block: Block }) {
  switch (block.kind) {
    case 'text':
      return (
        <p className={classes.text}>
          <InlineText text={block.text} />
        </p>
      );
    case 'steps':
      return (
        <div className={classes.block} data-kind="steps">
          <BlockTitle title={block.title} />
          <ol className={classes.steps}>
            {block.items.map((item, i) => (
              <li key={i}>
                <InlineText text={item} />
              </li>
            ))}
          </ol>
        </div>
      );
    case 'rules':
      return (
        <div className={classes.block} data-kind="rules">
          <BlockTitle title={block.title} />
          <ul className={classes.rules}>
            {block.items.map((item, i) => (
              <li key={i}>
                <InlineText text={item} />
              </li>
            ))}
          </ul>
        </div>
      );
    case 'fields':
      return (
        <div className={classes.block} data-kind="fields">
          <BlockTitle title={block.title} />
          <dl className={classes.fields}>
            {block.items.map((item, i) => (
              <div key={i} className={classes.field}>
                <dt>
                  <InlineText text={item.name} />
                </dt>
                <dd>
                  <InlineText text={item.text} />
                </dd>
              </div>
            ))}
          </dl>
        </div>
      );
    case 'callout': {
      const { label, Icon } = CALLOUT[block.tone];
      return (
        <div className={classes.callout} data-tone={block.tone} role="note">
          <Icon size={18} stroke={1.9} aria-hidden="true" className={classes.calloutIcon} />
          <p>
            <span className={classes.calloutLabel}>{label}: </span>
            <InlineText text={block.text} />
          </p>
        </div>
      );
    }
  }
}
