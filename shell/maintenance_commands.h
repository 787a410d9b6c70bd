// List, ListBlocks, TestBlock, Delete, DeleteBlock and DeleteAll.
#pragma once

void cmd_list();
void cmd_list_blocks();
void cmd_test_block();
void cmd_delete();
void cmd_delete_block();
void cmd_delete_all();
