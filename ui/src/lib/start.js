import { mount } from 'svelte';
import AskWindow from '../AskWindow.svelte';
import Main from '../Main.svelte';
import { questionId } from './route.js';

// The address's fragment decides the view: "#ask={id}" is a question window, anything
// else the main window.
export function start(target, hash) {
  if (!target) throw new Error('#app not found');
  const id = questionId(hash);
  return id === null ? mount(Main, { target }) : mount(AskWindow, { target, props: { id } });
}
