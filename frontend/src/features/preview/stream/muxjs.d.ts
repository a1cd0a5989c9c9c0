// The part of the transport-stream transmuxer the player uses.
declare module "mux.js/lib/mp4/transmuxer.js" {
  export interface TransmuxedSegment {
    initSegment: Uint8Array;
    data: Uint8Array;
  }

  export interface TransmuxerOptions {
    keepOriginalTimestamps?: boolean;
    remux?: boolean;
  }

  export class Transmuxer {
    constructor(options?: TransmuxerOptions);
    on(event: "data", listener: (segment: TransmuxedSegment) => void): void;
    off(event: "data", listener: (segment: TransmuxedSegment) => void): boolean;
    push(bytes: Uint8Array): void;
    flush(): void;
  }
}
