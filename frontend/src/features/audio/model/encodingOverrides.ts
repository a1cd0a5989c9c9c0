import type { FormatEncodingSettings } from "../../../lib/audioEncoding";
import type { EncodingOverrideMap as SharedOverrideMap, EncodingScopeAnswer as SharedScopeAnswer } from "../../convert-wizard";

// The per-file encoding rules are the wizard's; audio names its encoding.

export {
  applyRememberedOverrides,
  encodingScopeCounts,
  localAffectedCount,
  localScopeAnswer,
  moduleScope,
  overrideFolderKey,
  overrideKey,
  patchRowsByScope,
  recordExcludedOverrides,
  removeFormatOverrides,
  type EncodingOverrideScope,
  type EncodingScopeCounts,
  type PreviewApplyScope,
} from "../../convert-wizard";

export type EncodingOverride = Partial<FormatEncodingSettings>;
export type EncodingOverrideMap = SharedOverrideMap<EncodingOverride>;
export type EncodingScopeAnswer = SharedScopeAnswer<EncodingOverride>;
