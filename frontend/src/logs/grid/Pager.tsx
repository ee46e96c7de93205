// The grid's paging: how many rows a page holds, where the reader is, and the four page moves.

import { ActionIcon, Group, NativeSelect, Text, Tooltip } from '@mantine/core';
import {
  IconChevronLeft,
  IconChevronRight,
  IconChevronsLeft,
  IconChevronsRight,
} from '@tabler/icons-react';
import { useId, type ReactNode } from 'react';
import { count } from './counts';
import classes from './LogGrid.module.css';

export interface PagerProps {
  pageIndex: number;
  pageSize: number;
  pageSizes: readonly number[];
  /** Rows that pass the filters. */
  rowCount: number;
  onPageIndex(index: number): void;
  onPageSize(size: number): void;
}

function Move({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled: boolean;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <Tooltip label={label}>
      <ActionIcon
        variant="subtle"
        color="gray"
        aria-label={label}
        disabled={disabled}
        onClick={onClick}
      >
        {children}
      </ActionIcon>
    </Tooltip>
  );
}

export function Pager({
  pageIndex,
  pageSize,
  pageSizes,
  rowCount,
  onPageIndex,
  onPageSize,
}: PagerProps) {
  const pageCount = Math.max(1, Math.ceil(rowCount / pageSize));
  const first = rowCount === 0 ? 0 : pageIndex * pageSize + 1;
  const last = Math.min(rowCount, (pageIndex + 1) * pageSize);
  const atStart = pageIndex <= 0;
  const atEnd = pageIndex >= pageCount - 1;
  const sizeId = useId();

  return (
    <Group className={classes.pager} gap="md" justify="flex-end" wrap="nowrap">
      <Group gap={6} wrap="nowrap">
        <Text size="sm" component="label" htmlFor={sizeId} className={classes.pagerLabel}>
          Rows per page
        </Text>
        <NativeSelect
          id={sizeId}
          size="xs"
          data={pageSizes.map(String)}
          value={String(pageSize)}
          onChange={(e) => onPageSize(Number(e.currentTarget.value))}
        />
      </Group>
      <Text size="sm" className={classes.pagerRange}>
        {rowCount === 0 ? '0 of 0' : `${count(first)}–${count(last)} of ${count(rowCount)}`}
      </Text>
      <Group gap={2} wrap="nowrap">
        <Move label="First page" disabled={atStart} onClick={() => onPageIndex(0)}>
          <IconChevronsLeft size={16} aria-hidden />
        </Move>
        <Move label="Previous page" disabled={atStart} onClick={() => onPageIndex(pageIndex - 1)}>
          <IconChevronLeft size={16} aria-hidden />
        </Move>
        <Text size="sm" className={classes.pagerPage} aria-live="polite">
          Page {count(Math.min(pageIndex + 1, pageCount))} of {count(pageCount)}
        </Text>
        <Move label="Next page" disabled={atEnd} onClick={() => onPageIndex(pageIndex + 1)}>
          <IconChevronRight size={16} aria-hidden />
        </Move>
        <Move label="Last page" disabled={atEnd} onClick={() => onPageIndex(pageCount - 1)}>
          <IconChevronsRight size={16} aria-hidden />
        </Move>
      </Group>
    </Group>
  );
}
