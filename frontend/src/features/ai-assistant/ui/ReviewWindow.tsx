import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type MouseEvent } from "react";
import { ROW_HEIGHT, rowWindow } from "../../../components/dataTableWindow";
import { Button } from "../../../components/ui/button";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPanel, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import type { AppConfirmationOwner } from "../model/confirmationOwner";
import type { AppConfirmationReview } from "../model/reviewContents";

// The review window: what an assistant asked to start, shown exactly, with
// the person's two answers. Doing nothing lets it expire and nothing starts.

/** "m:ss" of the whole seconds left until `expires`, never below 0:00. */
export function countdownText(expires: number, now: number): string {
  const seconds = Math.max(0, Math.ceil((expires - now) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

const LIST_HEIGHT = 240;

function ItemList({ label, items }: { label: string; items: string[] }) {
  const [scrollTop, setScrollTop] = useState(0);
  const rows = rowWindow(scrollTop, LIST_HEIGHT, items.length);
  return (
    <div
      role="list"
      aria-label={label}
      data-slot="review-items"
      className="ph-no-capture overflow-y-auto rounded-md border text-sm"
      style={{ maxHeight: LIST_HEIGHT }}
      onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
    >
      <div style={{ height: rows.topSpacer }} />
      {items.slice(rows.start, rows.end).map((item, offset) => {
        const index = rows.start + offset;
        return (
          <div key={index} role="listitem" className="flex items-center gap-2 truncate px-2" style={{ height: ROW_HEIGHT }} title={item}>
            <span className="w-10 shrink-0 text-right text-muted-foreground tabular-nums">{index + 1}.</span>
            <span className="truncate">{item}</span>
          </div>
        );
      })}
      <div style={{ height: rows.bottomSpacer }} />
    </div>
  );
}

function ReviewDialog({ review, onDecide }: { review: AppConfirmationReview; onDecide: (accepted: boolean) => void }) {
  const [now, setNow] = useState(() => Date.now());
  const dontStart = useRef<HTMLButtonElement | null>(null);
  const answered = useRef(false);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);

  const answer = (accepted: boolean) => {
    if (answered.current) return;
    answered.current = true;
    onDecide(accepted);
  };
  const accept = (event: MouseEvent) => {
    // The second click of a double click is the same answer, not another one.
    if (event.detail > 1) return;
    answer(true);
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) answer(false);
      }}
    >
      <DialogPopup initialFocus={dontStart} data-slot="ai-review" className="sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>{review.title}</DialogTitle>
          <DialogDescription>{review.summary}</DialogDescription>
        </DialogHeader>
        <DialogPanel className="grid gap-3">
          <ul className="ph-no-capture grid gap-1 text-sm">
            {review.facts.map((fact) => (
              <li key={fact.label}>
                <span className="font-medium">{fact.label}:</span> {fact.value}
              </li>
            ))}
          </ul>
          <p className="text-sm font-medium">{review.itemsLabel}</p>
          {review.items.length > 0 && <ItemList label={review.itemsLabel} items={review.items} />}
          <p role="timer" className="text-sm text-muted-foreground">
            Expires in {countdownText(review.expires, now)}. If you do nothing, nothing starts.
          </p>
        </DialogPanel>
        <DialogFooter>
          <Button ref={dontStart} variant="outline" onClick={() => answer(false)}>
            Don't start
          </Button>
          <Button onClick={accept}>{review.actionLabel}</Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
}

/** Shows the owner's current review, one window per review. */
export function ReviewWindow({ owner }: { owner: AppConfirmationOwner }) {
  const subscribe = useCallback((listener: () => void) => owner.subscribe(listener), [owner]);
  const review = useSyncExternalStore(subscribe, () => owner.review(), () => owner.review());
  if (!review) return null;
  return <ReviewDialog key={review.id} review={review} onDecide={(accepted) => owner.decide(review.id, accepted)} />;
}
