export { FeedbackCard } from "./FeedbackCard";
export { feedbackOrigin, setFeedbackOriginForTests } from "./config";
export { sendFeedback } from "./sendFeedback";
export { FeedbackSendError, FeedbackUnavailableError, FeedbackValidationError } from "./validation";
