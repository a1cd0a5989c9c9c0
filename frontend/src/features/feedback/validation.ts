// The rules a feedback message and its reply address must meet before they
// are sent; the texts are the ones the form shows.

export const MAX_MESSAGE_LENGTH = 5000;
export const MAX_EMAIL_LENGTH = 254;

export type FeedbackCategory = "bug" | "suggestion";

/** Bad input: the message says what to fix. */
export class FeedbackValidationError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "FeedbackValidationError";
  }
}

/** The feedback cannot be sent from here at all. */
export class FeedbackUnavailableError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "FeedbackUnavailableError";
  }
}

/** The service refused the feedback or could not be reached; the message says which. */
export class FeedbackSendError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "FeedbackSendError";
  }
}

const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The trimmed message; throws FeedbackValidationError when it is empty or too long. */
export function validFeedbackMessage(message: string): string {
  const trimmed = message.trim();
  if (trimmed === "") throw new FeedbackValidationError("Enter a feedback message.");
  if (trimmed.length > MAX_MESSAGE_LENGTH) throw new FeedbackValidationError("Feedback messages must be 5000 characters or fewer.");
  return trimmed;
}

/** The reply address trimmed and lower-cased, undefined when blank; throws FeedbackValidationError when invalid. */
export function validReplyEmail(email: string | undefined): string | undefined {
  const trimmed = (email ?? "").trim();
  if (trimmed.length > MAX_EMAIL_LENGTH) throw new FeedbackValidationError("Email must be 254 characters or fewer.");
  const address = trimmed.toLowerCase();
  if (address === "") return undefined;
  if (!EMAIL_SHAPE.test(address)) throw new FeedbackValidationError("Enter a valid email address, or leave it blank.");
  return address;
}

/** The e-mail rule's message for the text in the field, or null while it is acceptable. */
export function replyEmailProblem(email: string): string | null {
  try {
    validReplyEmail(email);
    return null;
  } catch (error) {
    return (error as Error).message;
  }
}
