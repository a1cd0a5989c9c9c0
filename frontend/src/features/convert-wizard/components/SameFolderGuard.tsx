import { useCallback, useRef, useState } from "react";
import { Button } from "../../../components/ui/button";
import { Dialog, DialogDescription, DialogFooter, DialogHeader, DialogPopup, DialogTitle } from "../../../components/ui/dialog";
import { isSourceFolder, type SourceEntry } from "../../../lib/paths";

const CLOSE_DELAY_MS = 200;

/** Asks before saving next to the sources; "Choose another folder" runs after the dialog has closed. */
export function useSameFolderGuard(onChooseAnother: () => void) {
  const [open, setOpen] = useState(false);
  const pending = useRef<(() => void) | null>(null);
  const chooseAfterClose = useRef(false);

  const guardProceed = useCallback((outputPath: string, sourceEntries: readonly SourceEntry[], proceed: () => void) => {
    if (!isSourceFolder(outputPath, sourceEntries)) {
      proceed();
      return;
    }
    pending.current = proceed;
    setOpen(true);
  }, []);

  const runChooseOnce = useCallback(() => {
    if (!chooseAfterClose.current) return;
    chooseAfterClose.current = false;
    onChooseAnother();
  }, [onChooseAnother]);

  const dialog = (
    <Dialog open={open} onOpenChange={setOpen} onOpenChangeComplete={(isOpen: boolean) => !isOpen && runChooseOnce()}>
      <DialogPopup showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>Save folder is the source folder</DialogTitle>
          <DialogDescription>
            Converted files will be saved next to your source files. If a file with the converted name already exists, it may be replaced
            when Overwrite is enabled. A file will never overwrite itself.
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button
            variant="outline"
            onClick={() => {
              chooseAfterClose.current = true;
              setOpen(false);
              setTimeout(runChooseOnce, CLOSE_DELAY_MS);
            }}
          >
            Choose another folder
          </Button>
          <Button
            onClick={() => {
              setOpen(false);
              const proceed = pending.current;
              pending.current = null;
              proceed?.();
            }}
          >
            Use same folder
          </Button>
        </DialogFooter>
      </DialogPopup>
    </Dialog>
  );
  return { guardProceed, dialog };
}
