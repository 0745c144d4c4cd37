// Deleting a user or truck: confirm, delete, close its pane, reload. A failed
// delete is only logged; the row simply stays in the reloaded list.
export async function confirmDeleteAndReload(ctx, { table, id, question, close }) {
  if (!id || id === 'new') return;
  if (!confirm(question)) return;
  const { error } = await ctx.client.from(table).delete().eq('id', id);
  if (error) console.warn(`deleting from ${table} failed`, error);
  close();
  try {
    await ctx.loadAllData();
  } catch (e) {
    console.warn(`reload after deleting from ${table} failed`, e);
  }
}
