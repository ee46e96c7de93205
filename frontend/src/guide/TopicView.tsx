import { Anchor, Button } from '@mantine/core';
import { IconArrowRight } from '@tabler/icons-react';
import { useId } from 'react';
import { BlockView } from './Blocks';
import { formatCheckedDate, type Topic, type TopicKey } from './topics';
import classes from './Guide.module.css';

function prefersReducedMotion(): boolean {
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

/**
 * One topic: its title and summary, links to its sections, the sections, the related topics and
 * when the text was last checked against the screens.
 */
export function TopicView({
  topic,
  titleOf,
  onRelated,
}: {
  topic: Topic;
  titleOf(key: TopicKey): string;
  onRelated(key: TopicKey): void;
}) {
  // Ids of this view only: the same topic may be built twice (both tabs) in one page.
  const uid = useId();
  const sectionId = (id: string) => `${uid}-${id}`;
  const titleId = `${uid}-title`;

  const goTo = (id: string) => {
    const heading = document.getElementById(sectionId(id));
    if (!heading) return;
    heading.scrollIntoView({
      behavior: prefersReducedMotion() ? 'auto' : 'smooth',
      block: 'start',
    });
    // Screen readers and the keyboard go on from the section, without a second jump.
    heading.focus({ preventScroll: true });
  };

  return (
    <article className={classes.topic} aria-labelledby={titleId} data-testid="guide-topic">
      <h3 id={titleId} tabIndex={-1} className={classes.topicTitle}>
        {topic.title}
      </h3>
      <p className={classes.summary}>{topic.summary}</p>
      {topic.sections.length > 1 && (
        <nav aria-label={`Sections of ${topic.title}`} className={classes.sectionLinks}>
          <ul>
            {topic.sections.map((section) => (
              <li key={section.id}>
                <Anchor
                  component="button"
                  type="button"
                  size="xs"
                  className={classes.sectionLink}
                  onClick={() => goTo(section.id)}
                >
                  {section.title}
                </Anchor>
              </li>
            ))}
          </ul>
        </nav>
      )}
      {topic.sections.map((section) => (
        <section
          key={section.id}
          className={classes.section}
          aria-labelledby={sectionId(section.id)}
        >
          <h4 id={sectionId(section.id)} tabIndex={-1} className={classes.sectionTitle}>
            {section.title}
          </h4>
          {section.blocks.map((block, i) => (
            <BlockView key={i} block={block} />
          ))}
        </section>
      ))}
      {topic.related.length > 0 && (
        <section className={classes.related} aria-labelledby={`${uid}-related`}>
          <h4 id={`${uid}-related`} className={classes.relatedTitle}>
            Related
          </h4>
          <div className={classes.relatedButtons}>
            {topic.related.map((key) => (
              <Button
                key={key}
                variant="light"
                size="xs"
                rightSection={<IconArrowRight size={14} aria-hidden="true" />}
                onClick={() => onRelated(key)}
                data-testid={`guide-related-${key}`}
              >
                {titleOf(key)}
              </Button>
            ))}
          </div>
        </section>
      )}
      <p className={classes.checked} data-testid="guide-checked">
        Guide last checked {formatCheckedDate(topic.lastChecked)}
      </p>
    </article>
  );
}
