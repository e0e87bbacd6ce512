// Channels whose welcome message was shown during this page life (the server remembers the
// dismissal for good; this keeps a reopened channel from asking twice before the server answers).
export const welcomeShownThisPageLife = new Set<string>()
