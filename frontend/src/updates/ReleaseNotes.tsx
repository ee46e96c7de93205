import { Anchor } from '@mantine/core';
import type { MouseEvent, ReactNode } from 'react';
import { openExternal } from '../shared/links';
import { parseReleaseNotes, type Inline, type NoteBlock } from './releaseNotes';
import classes from './Updates.module.css';

function openOutside(event: MouseEvent<HTMLAnchorElement>, href: string): void {
  // The app's own link handler may have sent a link to another site out already (and said so by
  // preventing the default); a link it leaves alone goes out from here, so it opens once.
  if (event.defaultPrevented) return;
  event.preventDefault();
  openExternal(href);
}

function renderInline(nodes: readonly Inline[]): ReactNode[] {
  return nodes.map((node, i) => {
    switch (node.kind) {
      case 'text':
        return node.text;
      case 'code':
        return (
          <code key={i} className={classes.notesCode}>
            {node.text}
          </code>
        );
      case 'strong':
        return <strong key={i}>{renderInline(node.children)}</strong>;
      case 'em':
        return <em key={i}>{renderInline(node.children)}</em>;
      case 'link':
        return (
          <Anchor
            key={i}
            inherit
            href={node.href}
            rel="noopener noreferrer"
            onClick={(event) => openOutside(event, node.href)}
          >
            {renderInline(node.children)}
          </Anchor>
        );
    }
  });
}

function Block({ block }: { block: NoteBlock }) {
  switch (block.kind) {
    case 'heading':
      return <h4 className={classes.notesHeading}>{renderInline(block.content)}</h4>;
    case 'paragraph':
      return <p className={classes.notesParagraph}>{renderInline(block.content)}</p>;
    case 'list':
      return (
        <ul className={classes.notesList}>
          {block.items.map((item, i) => (
            <li key={i}>{renderInline(item)}</li>
          ))}
        </ul>
      );
  }
}

/** The release notes as elements; null when they hold nothing to show. */
export function ReleaseNotes({ notes }: { notes: string }) {
  const blocks = parseReleaseNotes(notes);
  if (blocks.length === 0) return null;
  return (
    <div className={classes.notes} data-testid="release-notes">
      {blocks.map((block, i) => (
        <Block key={i} block={block} />
      ))}
    </div>
  );
}

/** Whether the notes have anything to show once the title and channel lines are left out. */
export function hasReleaseNotes(notes: string): boolean {
  return parseReleaseNotes(notes).length > 0;
}
