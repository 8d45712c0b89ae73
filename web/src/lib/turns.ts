// Requests that write one piece of the page's state, numbered in the order they started. An answer
// takes the piece unless a request that started after it has answered already: answers that come
// back in the order they were asked for all count as they arrive, and a late answer to an older
// request never replaces what a newer one has written.
export interface Turns {
  started: number;
  answered: number;
}

export function newTurns(): Turns {
  return { started: 0, answered: 0 };
}

export function startTurn(turns: Turns): number {
  turns.started += 1;
  return turns.started;
}

// True when the answer of `turn` still counts; it then becomes the latest answered.
export function answerTurn(turns: Turns, turn: number): boolean {
  if (turn < turns.answered) return false;
  turns.answered = turn;
  return true;
}

// For a step that answers in the moment it starts.
export function answerAtOnce(turns: Turns): void {
  answerTurn(turns, startTurn(turns));
}
