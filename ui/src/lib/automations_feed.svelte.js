// The last `automations_state` reply, shared by the frame's poll (the badge of waiting
// questions) and the Automations tab, so the state is asked for once per poll whichever
// tab shows.
import { invokeExact } from './invoke.js';

export class AutomationsFeed {
  state = $state(null);
  askIds = $state([]); // exact decimal ids, in the order of state.asks
  at = $state(Date.now() / 1000); // when the last reply came, in Unix seconds

  get waiting() {
    return Array.isArray(this.state?.asks) ? this.state.asks.length : 0;
  }

  async refresh() {
    const reply = await invokeExact('automations_state');
    const asks = Array.isArray(reply.value?.asks) ? reply.value.asks : [];
    this.askIds = asks.map((a) => reply.numberText(a, 'id') ?? String(a.id));
    this.at = Date.now() / 1000;
    this.state = reply.value;
  }
}
